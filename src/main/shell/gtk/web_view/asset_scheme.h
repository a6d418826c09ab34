#pragma once
// Serves our own files at tarnwick://localhost/ from the compiled-in table.

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace tw::shell::gtk {

// `config` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace tw::shell::gtk
