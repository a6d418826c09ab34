#pragma once
// Whether the window draws through GL, decided before GTK starts (GDK reads its GL setting when it
// opens the display, WebKit its own when the first view is made).
//
// With a GPU, WebKit's own default (hardware acceleration). Where the only GL is a software
// renderer, drawing through it costs the window more CPU and memory than WebKit's CPU path (as
// measured by bench_tray_idle), so the window draws without GL and never loads a GL driver; GTK is
// told so too, which keeps WebKit from warning that GTK has no GL. A choice the user made in the
// environment (GDK_GL, WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_FORCE_COMPOSITING_MODE) stands.

namespace tw::window_program {

// Sets the environment for the choice; call first thing in main, before any thread starts.
// Returns true when the window draws without GL.
bool choose_rendering();

}  // namespace tw::window_program
