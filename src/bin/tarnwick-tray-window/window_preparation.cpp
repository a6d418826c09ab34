// A window made ready ahead of its opening: built and its page loaded, but not shown, so that
// opening it costs only its first frames.

#include "app_urls.h"
#include "windows.h"

namespace tw::window_program {

Status Windows::prepare(const window_link::WindowSpec& window_spec) {
  if (has(window_spec.label)) return {};
  if (Status built = build(window_spec); !built) return built;
  find(window_spec.label)->prepared = true;
  return {};
}

bool Windows::prepared(const std::string& label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.prepared;
}

void Windows::open_prepared(const window_link::WindowSpec& window_spec) {
  Entry* entry = find(window_spec.label);
  entry->prepared = false;
  gtk_window_set_title(GTK_WINDOW(entry->window), window_spec.title.c_str());
  // Opened at another view (a fragment of the same page): the page follows its fragment.
  std::string url = app_url(window_spec.url);
  const char* loaded = webkit_web_view_get_uri(entry->view);
  if (loaded == nullptr || url != loaded) webkit_web_view_load_uri(entry->view, url.c_str());
  auto held = std::move(entry->held_events);
  entry->held_events.clear();
  for (const auto& [event, uri] : held) tell_page(window_spec.label, event, uri);
  show_when_ready(window_spec.label);
}

}  // namespace tw::window_program
