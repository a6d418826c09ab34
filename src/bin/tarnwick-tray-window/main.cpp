// tarnwick-tray-window: the manager window's process. tarnwick-tray starts it on its first window
// with its end of a socket pair as descriptor 3 and the application's identifier as its argument,
// and it serves the tray's windows until the tray closes that socket (or ends). With --version it
// prints its build identity, which it serves only a tray of.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/inherited_state.h"
#include "desktop_appearance.h"
#include "rendering.h"
#include "web_sandbox.h"
#include "window_link/build_identity.h"
#include "window_link/frame_channel.h"
#include "window_link/program_identity.h"
#include "window_link/window_protocol.h"
#include "window_server.h"

namespace {

constexpr int kTraySocket = 3;
// How long the first window waits for the desktop's light or dark and motion settings.
constexpr guint kAppearanceWaitMs = 300;

namespace wp = tw::window_link::protocol;

// Says why we cannot serve, and ends.
int refuse(const char* why) {
  auto channel = tw::window_link::FrameChannel::open(kTraySocket, {0, wp::kMaxBridgeBody}, {});
  channel->send(tw::window_link::frames::make(wp::op::kFailed, {}, why)).ok();
  channel->close();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tw::inherited_state::reset();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tarnwick-tray-window %s\n", tw::window_link::build_identity());
    return 0;
  }
  struct stat socket_info {};
  if (::fstat(kTraySocket, &socket_info) != 0 || !S_ISSOCK(socket_info.st_mode)) {
    std::fprintf(stderr, "tarnwick-tray-window: tarnwick-tray starts this program for its window\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  bool without_gl = tw::window_program::choose_rendering();
  // Tried while GTK starts; the first page waits for its answer.
  auto* sandbox = new tw::window_program::SandboxTrial;
  // The windows are the application's: WM_CLASS and the Wayland app id name its desktop entry.
  const char* identifier = argc > 1 ? argv[1] : "";
  if (!tw::window_link::start_gtk_as(identifier)) return refuse("cannot open the display");
  // Ctrl-C in a terminal reaches the whole process group: the tray ends, and ends us with it.
  g_unix_signal_add(SIGINT, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
  // Never destroyed: the web engine's own threads may still run, so we end without destructors.
  auto* server = new tw::window_program::WindowServer(without_gl, *sandbox);
  // The first page paints with the desktop's settings, not GTK's, so it never flashes light for
  // someone who asked for dark, nor starts an animation for someone who asked for none: windows
  // show once they are read, while the engine starts and the page loads.
  tw::window_program::follow_desktop_appearance([server] { server->appearance_known(); });
  g_timeout_add(kAppearanceWaitMs, [](gpointer data) {
    static_cast<tw::window_program::WindowServer*>(data)->appearance_known();
    return gboolean{G_SOURCE_REMOVE};
  }, server);
  int code = server->serve(kTraySocket);
  std::fflush(stderr);
  std::_Exit(code);
}
