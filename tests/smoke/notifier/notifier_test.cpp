// The notifications' thread of the GTK shell against the stand-in notification server, which
// keeps what it is shown and never closes a notification by itself, as servers with a history do.
// A preloaded library records the thread that makes and releases each libnotify notification:
// all on one thread, not the main one, with no more alive than the few kept for their click
// however many are shown; a click still reaches the main thread with its token; and a thread that
// cannot start is a failure with a clear text, not the end of the program, and the next
// notification starts one. Needs a session bus (with_desktop.sh --standins).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "pump_until.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/notifier.h"
#include "support/forever.h"
#include "support/preloaded_run.h"

namespace tw::shell::gtk {
namespace {

struct NotificationThreads {
  long created;
  long released;
  int thread_count;
  pid_t first_thread;
};
using ThreadsSeen = NotificationThreads();
using FailThreadStarts = void(int fail);

ThreadsSeen* threads_seen() {
  return test::preloaded_function<ThreadsSeen>("tarnwick_notification_threads");
}

// A call to the stand-in server's own interface.
GVariant* call_server(const char* method, GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "dev.tarnwick.StandIn", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      nullptr);
  g_object_unref(bus);
  return reply;
}

// The notifications' thread lives as long as the process, and with it what it uses.
class NotifierThread : public testing::Test {
 protected:
  NotifierThread() { main_.adopt_current_thread(); }

  MainThread& main_ = test::make_forever<MainThread>();
  Notifier& notifier_ =
      test::make_forever<Notifier>("Notifier probe", "dev.tarnwick.notifier-probe", main_);
};

TEST_F(NotifierThread, EveryLibnotifyCallOnOneThreadAndOnlyAFewKeptAlive) {
  if (threads_seen() == nullptr) return test::run_again_preloaded(TARNWICK_NOTIFICATION_THREADS);
  std::optional<std::string> clicked;
  bool clicked_on_main = false;
  notifier_.set_on_click([&](std::string token) {
    clicked = std::move(token);
    clicked_on_main = main_.on_main();
  });

  constexpr long kAlerts = 200;
  for (long shown = 0; shown < kAlerts; ++shown) {
    ASSERT_TRUE(notifier_.notify("Alert " + std::to_string(shown), "Body").ok());
    // One at a time, as the poll raises them, so none is refused for waiting.
    ASSERT_TRUE(pump_until([&] { return threads_seen()().created > shown; }));
  }
  const long bound = static_cast<long>(Notifier::kMaxKept);
  EXPECT_TRUE(pump_until([&] { return threads_seen()().released >= kAlerts - bound; }))
      << "alive: " << threads_seen()().created - threads_seen()().released;

  // The latest is still answered: its click reaches the main thread with the click's token.
  GVariant* latest = call_server("Latest", nullptr);
  ASSERT_NE(latest, nullptr);
  guint32 id = 0;
  g_variant_get(latest, "(u)", &id);
  g_variant_unref(latest);
  GVariant* click = call_server("Click", g_variant_new("(us)", id, "probe-click_TIME7"));
  ASSERT_NE(click, nullptr);
  g_variant_unref(click);
  ASSERT_TRUE(pump_until([&] { return clicked.has_value(); }));
  EXPECT_EQ(clicked, "probe-click_TIME7");
  EXPECT_TRUE(clicked_on_main);
  // Closed by the click, it is released at once.
  EXPECT_TRUE(pump_until([&] { return threads_seen()().released >= kAlerts - bound + 1; }));

  NotificationThreads seen = threads_seen()();
  EXPECT_EQ(seen.created, kAlerts);
  EXPECT_LE(seen.created - seen.released, bound);
  EXPECT_EQ(seen.thread_count, 1) << "made and released on more than one thread";
  EXPECT_NE(seen.first_thread, ::gettid()) << "made on the main thread";
}

TEST_F(NotifierThread, AThreadThatCannotStartIsAFailureAndTheNextNotificationStartsOne) {
  if (threads_seen() == nullptr) return test::run_again_preloaded(TARNWICK_NOTIFICATION_THREADS);
  auto* fail_thread_starts =
      test::preloaded_function<FailThreadStarts>("tarnwick_fail_thread_starts");
  ASSERT_NE(fail_thread_starts, nullptr);

  fail_thread_starts(1);
  Status refused = notifier_.notify("Not shown", "");
  fail_thread_starts(0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "the notifications' thread could not start: Resource temporarily unavailable");

  ASSERT_TRUE(notifier_.notify("Shown", "").ok());
  EXPECT_TRUE(pump_until([&] { return threads_seen()().created == 1; }));
}

}  // namespace
}  // namespace tw::shell::gtk
