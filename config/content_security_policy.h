#pragma once
// The manager page's content security policy: scripts, styles, fonts and images only from our
// own origin (images also from data: URLs), and no connection but the page bridge.

#include <string>
#include <string_view>

namespace tw::config {

// The page bridge's two endpoints: fetch to ipc://localhost/<command> in the real window, and
// the plain-HTTP pseudo-host that the browser test harness answers.
inline constexpr std::string_view kBridgeSchemeSource = "ipc:";
inline constexpr std::string_view kBridgeHttpSource = "http://ipc.localhost";

// The five directives, separated by "; ".
std::string content_security_policy();

// The policy as sent with an HTML page: the hash sources of app.js, tour.js and theme.js added
// to script-src. The bridge is injected as a user script, which the policy does not govern, so
// no nonce is needed.
std::string page_content_security_policy();

}  // namespace tw::config
