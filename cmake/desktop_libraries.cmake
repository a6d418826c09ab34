# The desktop's libraries, found once for the tray's backend, the window program and what they
# share (the tests and benchmarks link them through those).
# The oldest versions that have what we call: libnotify 0.7.10 a notification's activation token
# (notify_notification_get_activation_token), WebKitGTK 2.42 the list of the engine's features
# (webkit_settings_get_all_features).
pkg_check_modules(SHELL_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(SHELL_DESKTOP REQUIRED IMPORTED_TARGET GLOBAL
  ayatana-appindicator3-0.1 libnotify>=0.7.10 gio-unix-2.0 x11)
pkg_check_modules(SHELL_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1>=2.42)

# The tray and its window program lie side by side in a build tree, as the tray looks for it
# first: that is also how a copy knows it is a build tree.
set(TARNWICK_PROGRAMS_BUILD_DIR ${PROJECT_BINARY_DIR}/bin)
