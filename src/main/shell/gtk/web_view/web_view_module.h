#pragma once
// The web-view module's side: the windows of WebViews on WebKit. The module exports the entry named
// kWebViewModuleEntry; programs that link this code directly (the tests) call make_web_views.

#include "shell/gtk/web_views.h"

namespace tw::shell::gtk {

Result<std::unique_ptr<WebViews>> make_web_views(const WebViewHost& host);

}  // namespace tw::shell::gtk
