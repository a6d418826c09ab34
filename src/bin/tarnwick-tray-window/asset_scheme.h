#pragma once
// Serves our own files at tarnwick://localhost/. The files are the tray's: each request asks for
// its path and is answered when the file comes back. A request for kPaintedPath is a page saying
// it has painted, told to `painted` and answered here. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "window_link/window_types.h"

namespace tw::window_program {

class AssetScheme {
 public:
  // Asks for the file at `path` ("/index.html"); `done` gets it, or none when there is no such
  // file, on the main thread.
  using Fetch = std::function<void(const std::string& path,
                                   std::function<void(std::optional<window_link::Asset>)> done)>;

  // The view whose page painted, and its ground ("#rrggbb", or "" when it did not say).
  using Painted = std::function<void(WebKitWebView* view, const std::string& ground)>;

  AssetScheme(Fetch fetch, Painted painted)
      : fetch_(std::move(fetch)), painted_(std::move(painted)) {}

  // Goes with every HTML page.
  void set_policy(std::string content_security_policy) {
    policy_ = std::move(content_security_policy);
  }

  // Registers the scheme on `context`; this object must outlive it.
  void install(WebKitWebContext* context);

 private:
  void serve(WebKitURISchemeRequest* request);

  std::string policy_;
  Fetch fetch_;
  Painted painted_;
};

}  // namespace tw::window_program
