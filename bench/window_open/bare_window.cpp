// The reference of the opening benchmark: the least a web view window costs to open. A GTK window
// of the manager window's size holding one web view that shows an empty page, kept transparent
// until the page has painted its first frame (after load, with its fonts, the second animation
// frame: when the manager window's page reports it), then opaque, and says "painted" as the tray
// does (a line in the file TARNWICK_TEST_LOAD_LOG names). With --sandbox its web process runs in
// the engine's sandbox, as the manager window's does wherever bwrap works. Runs until SIGTERM.
// Usage: bench_window_open_bare [--sandbox] TITLE
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPaintedTitle = "painted";

// The manager page's own test of a painted frame, told through the document's title.
constexpr const char* kPaintScript = R"js(addEventListener("load", () => document.fonts.ready.then(() =>
  requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "painted"; }))),
  { once: true });)js";

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || !g_str_equal(title, kPaintedTitle)) return;
  gtk_widget_set_opacity(GTK_WIDGET(window), 1.0);
  if (const char* log = g_getenv("TARNWICK_TEST_LOAD_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fputs("painted about:blank\n", file);
      std::fclose(file);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = argc == 3 && std::strcmp(argv[1], "--sandbox") == 0;
  if (argc != 2 && !sandbox) {
    std::fprintf(stderr, "usage: bench_window_open_bare [--sandbox] TITLE\n");
    return 2;
  }
  const char* title = argv[argc - 1];
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_window_open_bare: cannot open the display\n");
    return 1;
  }
  g_unix_signal_add(SIGTERM, [](gpointer) { gtk_main_quit(); return gboolean{G_SOURCE_REMOVE}; },
                    nullptr);

  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 620);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>", nullptr);
  gtk_widget_set_opacity(window, 0.0);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
