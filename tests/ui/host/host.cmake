# tarnwick-page-host: built with the tests, never installed.
pkg_check_modules(PAGE_HOST_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_executable(tarnwick-page-host
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_front.cpp
  # The window-system-free pieces of the desktop backend: URL spaces and the autostart entry.
  ${PROJECT_SOURCE_DIR}/src/bin/tarnwick-tray-window/app_urls.cpp
  ${PROJECT_SOURCE_DIR}/src/main/shell/gtk/autostart_entry.cpp
  ${PROJECT_SOURCE_DIR}/src/main/shell/gtk/program_files.cpp
  ${PROJECT_SOURCE_DIR}/src/main/shell/gtk/xdg_paths.cpp)
target_compile_definitions(tarnwick-page-host PRIVATE
  TARNWICK_WINDOW_PROGRAM_FROM_BINDIR="${TARNWICK_WINDOW_PROGRAM_FROM_BINDIR}")
target_include_directories(tarnwick-page-host PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/src/main)
target_link_libraries(tarnwick-page-host PRIVATE tarnwick_test_support tarnwick_core tarnwick_config
                      PkgConfig::PAGE_HOST_GLIB Threads::Threads)
foreach(user blackbox_page_host blackbox_app_commands blackbox_startup)
  if(TARGET ${user})
    add_dependencies(${user} tarnwick-page-host)
  endif()
endforeach()
