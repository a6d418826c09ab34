#pragma once
// The page bridge's native end in the window: ipc://localhost/<command>, a POST whose body holds
// the JSON arguments. Only window "main" showing one of our own pages may call (and an Origin,
// when sent, must be ours); the arguments are bounded before they are read whole. A call that
// passes is handed on (to the tray, which answers it); the rest are refused here. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "windows.h"

namespace tw::window_program {

class BridgeScheme {
 public:
  // Takes a checked call: its request (answer it with `answer`), window, name and arguments.
  using Forward = std::function<void(WebKitURISchemeRequest* request, const std::string& label,
                                     const std::string& name, std::string body)>;

  BridgeScheme(Windows& windows, Forward forward)
      : windows_(windows), forward_(std::move(forward)) {}

  // Registers the scheme on `context`; this object must outlive it.
  void install(WebKitWebContext* context);

  // Finishes a call with a status and a JSON body.
  static void answer(WebKitURISchemeRequest* request, unsigned status, const std::string& body);

 private:
  void handle(WebKitURISchemeRequest* request);

  Windows& windows_;
  Forward forward_;
};

}  // namespace tw::window_program
