#pragma once
// Whether the desktop has somewhere to show the tray icon: a StatusNotifier host registered with
// the watcher on the session bus (org.kde.StatusNotifierWatcher, IsStatusNotifierHostRegistered),
// or on X11 a system tray that AppIndicator falls back to. Without either (GNOME without its
// extension, some tiling desktops) the icon cannot show. Main thread only.

#include <gio/gio.h>

#include <functional>

namespace tw::shell::gtk {

// How long a start waits for a tray area: at login the panel may come up after the programs it
// starts.
inline constexpr guint kTrayAreaWaitSeconds = 10;

class TrayAreaWatch {
 public:
  TrayAreaWatch() = default;
  ~TrayAreaWatch();
  TrayAreaWatch(const TrayAreaWatch&) = delete;
  TrayAreaWatch& operator=(const TrayAreaWatch&) = delete;

  // Watches until a tray area is found or kTrayAreaWaitSeconds have passed; `missing` runs once,
  // then, when none was found. Once only.
  void start(std::function<void()> missing);

 private:
  void found();
  void ask(GDBusConnection* bus);
  void stop();
  static bool x11_system_tray();

  std::function<void()> missing_;
  guint name_watch_ = 0;
  guint timer_ = 0;
  guint host_signal_ = 0;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  bool started_ = false;
};

}  // namespace tw::shell::gtk
