#pragma once
// The two URL spaces of the shell: our own files at tarnwick://localhost/, and the page bridge at
// ipc://localhost/<command>.

#include <optional>
#include <string>
#include <string_view>

namespace tw::window_program {

inline constexpr const char* kAppScheme = "tarnwick";
inline constexpr const char* kAppOrigin = "tarnwick://localhost";
inline constexpr const char* kIpcScheme = "ipc";
// Where a page of ours says it has painted its first frame ("/.painted/rrggbb", its ground):
// answered by the window process itself, never one of our files.
inline constexpr const char* kPaintedPath = "/.painted";

// The lookup path of one of our own URLs ("tarnwick://localhost/a.js?v=1#x" -> "/a.js"): no query,
// no fragment. None for any other scheme or host.
std::optional<std::string> app_path(std::string_view uri);

// The command of a bridge URL ("ipc://localhost/cli_spawn" -> "cli_spawn", percent-decoded).
// None for any other scheme, host, or an empty or malformed name.
std::optional<std::string> ipc_command(std::string_view uri);

// The absolute URL of a window's page given relative to our origin ("index.html#signin").
std::string app_url(std::string_view relative);

}  // namespace tw::window_program
