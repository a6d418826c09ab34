// The tray icon's StatusNotifierItem against a watcher that the test plays on a connection of its
// own, as a panel does: the item registers with a watcher that is there before it, even when
// AppIndicator's own bus connection is answered late (a preloaded library holds it back), and
// nothing is logged; without a watcher the icon shows in the XEmbed system tray, and it follows
// the watcher coming, going and coming back (a panel restarted). Needs a display and a session bus
// (with_desktop.sh).

#include "shell/gtk/status_item.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pump_until.h"
#include "support/preloaded_run.h"

namespace tw::shell::gtk {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

using LateBuses = int();

LateBuses* late_buses() {
  return test::preloaded_function<LateBuses>("tarnwick_late_indicator_buses");
}

// What GLib and the libraries log at warning level or worse while a test runs.
std::vector<std::string>& logged() {
  static std::vector<std::string> messages;
  return messages;
}

void record_warnings() {
  g_log_set_default_handler(
      [](const char* domain, GLogLevelFlags level, const char* message, gpointer) {
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
          logged().push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
        }
      },
      nullptr);
}

std::string all_logged() {
  std::string out;
  for (const auto& message : logged()) out += message + "\n";
  return out;
}

struct Registration {
  std::string sender;
  std::string path;
};

// The panel's watcher on a connection of its own: it records each item registered with it, and
// owns its name only while it is there.
class Watcher {
 public:
  Watcher() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable calls = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const char* path = nullptr;
          g_variant_get(parameters, "(&s)", &path);
          static_cast<Watcher*>(self)->registered.push_back({sender, path});
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    if (bus_ != nullptr) {
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0],
                                        &calls, this, nullptr, nullptr);
    }
  }
  ~Watcher() {
    go();
    if (bus_ != nullptr) g_object_unref(bus_);
    g_dbus_node_info_unref(node_);
  }

  bool connected() const { return bus_ != nullptr; }

  bool come() {
    owned_ = false;
    name_ = g_bus_own_name_on_connection(
        bus_, kWatcher, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<Watcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    return pump_until([&] { return owned_; });
  }

  void go() {
    if (name_ != 0) g_bus_unown_name(std::exchange(name_, 0));
  }

  // The item's Title as a panel reads it, or "" when it cannot be read.
  std::string title_of(const Registration& item) {
    std::string title;
    bool answered = false;
    struct Reply {
      std::string* title;
      bool* answered;
    } reply{&title, &answered};
    g_dbus_connection_call(
        bus_, item.sender.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Reply*>(data);
          GVariant* value =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (value != nullptr) {
            GVariant* inner = nullptr;
            g_variant_get(value, "(v)", &inner);
            if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
              *out->title = g_variant_get_string(inner, nullptr);
            }
            g_variant_unref(inner);
            g_variant_unref(value);
          }
          *out->answered = true;
        },
        &reply);
    pump_until([&] { return answered; });
    return title;
  }

  std::vector<Registration> registered;

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint name_ = 0;
  bool owned_ = false;
};

class TrayItem : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr) << "no session bus";
    ASSERT_TRUE(watcher_.connected());
    record_warnings();
    logged().clear();
  }

  // An item as the tray makes one: its title, a menu and the active status, then on the bus.
  std::unique_ptr<StatusItem> item(const std::string& id, const std::string& title) {
    auto made = std::make_unique<StatusItem>(bus_, id, "image-missing");
    app_indicator_set_title(made->indicator(), title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Quit"));
    gtk_widget_show_all(menu);
    app_indicator_set_menu(made->indicator(), GTK_MENU(menu));
    app_indicator_set_status(made->indicator(), APP_INDICATOR_STATUS_ACTIVE);
    made->start();
    return made;
  }

  std::string unique_name() const { return g_dbus_connection_get_unique_name(bus_); }

  size_t registrations_of(const StatusItem& item) const {
    size_t count = 0;
    for (const auto& seen : watcher_.registered) {
      if (seen.sender == unique_name() && seen.path == item.object_path()) ++count;
    }
    return count;
  }

  GDBusConnection* bus_ = nullptr;
  Watcher watcher_;
};

TEST_F(TrayItem, RegistersWithTheWatcherHoweverLateTheIndicatorsOwnBusIsAnswered) {
  if (late_buses() == nullptr) return test::run_again_preloaded(TARNWICK_LATE_INDICATOR_BUS);
  ASSERT_TRUE(watcher_.come());

  auto probe = item("dev.tarnwick.status-probe", "Probe");
  EXPECT_GE(late_buses()(), 1) << "the indicator's own connection was not held back";
  ASSERT_TRUE(pump_until([&] { return registrations_of(*probe) == 1; }))
      << "not registered; logged:\n"
      << all_logged();
  EXPECT_FALSE(probe->in_system_tray());
  EXPECT_EQ(watcher_.title_of(watcher_.registered.back()), "Probe");
  app_indicator_set_title(probe->indicator(), "Probe, renamed");
  EXPECT_EQ(watcher_.title_of(watcher_.registered.back()), "Probe, renamed");
  // Past the held-back answer: nothing comes of it late either.
  pump_until([] { return false; }, std::chrono::milliseconds(2500));
  EXPECT_EQ(registrations_of(*probe), 1u);
  EXPECT_TRUE(logged().empty()) << all_logged();
}

TEST_F(TrayItem, ShowsInTheSystemTrayWhileNoWatcherIsThere) {
  auto probe = item("dev.tarnwick.status-follow", "Follow");
  EXPECT_TRUE(pump_until([&] { return probe->in_system_tray(); }));

  ASSERT_TRUE(watcher_.come());
  EXPECT_TRUE(
      pump_until([&] { return registrations_of(*probe) == 1 && !probe->in_system_tray(); }));

  watcher_.go();
  EXPECT_TRUE(pump_until([&] { return probe->in_system_tray(); }));

  // A panel restarted: the new watcher gets the item again.
  ASSERT_TRUE(watcher_.come());
  EXPECT_TRUE(
      pump_until([&] { return registrations_of(*probe) == 2 && !probe->in_system_tray(); }));
  EXPECT_TRUE(logged().empty()) << all_logged();
}

}  // namespace
}  // namespace tw::shell::gtk
