# The panel's tray area and a notification server on the private desktop's bus (with_desktop.sh
# --standins), for the desktop scripts, the page bridge test and the benchmarks.
include_guard(GLOBAL)
pkg_check_modules(TW_STANDINS_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(desktop_standins ${CMAKE_CURRENT_LIST_DIR}/desktop_standins.cpp)
target_link_libraries(desktop_standins PRIVATE PkgConfig::TW_STANDINS_GIO)
