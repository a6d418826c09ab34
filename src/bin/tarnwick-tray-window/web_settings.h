#pragma once
// The web engine's settings for our pages, chosen for a small footprint: our pages use no media,
// plug-ins, WebGL or offline caches, load every file from memory and connect to nothing but the
// bridge.

#include <webkit2/webkit2.h>

namespace tw::window_program {

// A new reference. `without_gl`: never hardware acceleration (see rendering.h).
WebKitSettings* make_web_settings(bool without_gl);
// Process-wide choices of a new context (its cache model).
void configure_context(WebKitWebContext* context);

}  // namespace tw::window_program
