// The manager window's grants of the shell's built-in calls, and the text of a refused one.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "main_window_capability.h"
#include "support/temp_home.h"

using tw::config::MainWindowCapability;

namespace {

TEST(MainWindowCapability, GrantTable) {
  tw::test::TempHome home;
  struct Case {
    std::string_view label, call;
    bool allowed;
  };
  const Case cases[] = {
      // The page's one use of the built-in calls, and its counterpart.
      {"main", "event.listen", true},
      {"main", "event.unlisten", true},
      // The grant is for the window "main" only.
      {"other", "event.listen", false},
      {"", "event.listen", false},
      {"Main", "event.listen", false},
      // Other built-in calls.
      {"main", "event.emit", false},
      {"main", "event.emit_to", false},
      {"main", "window.close", false},
      {"main", "app.version", false},
      {"main", "webview.toggle_devtools", false},
      // Plug-in calls.
      {"main", "notification.notify", false},
      {"main", "dialog.open", false},
      {"main", "opener.open_url", false},
      {"main", "autostart.enable", false},
      // Near misses of a granted name.
      {"main", "event.listen ", false},
      {"main", "EVENT.LISTEN", false},
      {"main", "event", false},
      {"main", "", false},
      // The page's own commands are the dispatcher's: no grant names them.
      {"main", "app_mode_get", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainWindowCapability::allowed(c.label, c.call), c.allowed)
        << c.label << " / " << c.call;
    const auto status = MainWindowCapability::check(c.label, c.call);
    EXPECT_EQ(status.ok(), c.allowed) << c.label << " / " << c.call;
    if (!c.allowed) {
      EXPECT_EQ(status.error(), MainWindowCapability::permission_error(c.label, c.call));
    }
  }
}

TEST(MainWindowCapability, PermissionErrorNamesTheCallAndWindow) {
  EXPECT_EQ(MainWindowCapability::permission_error("main", "dialog.open"),
            "permission denied: \"dialog.open\" is not granted to window \"main\"");
}

}  // namespace
