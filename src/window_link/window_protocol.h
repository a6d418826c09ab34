#pragma once
// What the tray and its window process say to each other (frames as in window_frames.h), and the
// bridge's limits both sides hold to. The window process inherits its end of a socket pair as
// descriptor 3; there is no path on disk and nothing another process can reach.
//
// Tray to window (fields of the header; "body" is the frame's body):
//   hello       build (the tray's build identity), content_security_policy, data_dir, cache_dir,
//               icon_size, icon_name (the theme's icon, used when the theme has it),
//               page_ground_light, page_ground_dark (the page's ground in each theme), link_calls
//               (the names of the calls that hand a link to the desktop; optional); body: the
//               window icon (RGBA). Always the first frame.
//   create      label, url, title, width, height, min_width, min_height
//   prepare     the same fields: the window made ready, not shown; its page's calls and events
//               wait until a create of the same label shows it
//   eval        label; body: the script
//   unminimize, show, focus    label
//   activation_token           label; body: the token the next focus presents the window with
//   asset       id, found, media_type; body: the file (the answer to an asset request)
//   reply       id, status; body: the JSON answer to a bridge call
//   pick_folder id, label, start (optional)
// Window to tray:
//   hello       build: the window program's build identity, the same as the tray's. Its first
//               frame, sent once it has the tray's hello; a window program of another build
//               sends `failed` instead, which every build reads.
//   failed      body: why the window process could not start (it ends after this)
//   asset_request   id; body: the path of one of our own files
//   call        id, label, name, activation_token (a link call's, for the click that made it;
//               optional); body: the page's arguments, at most kMaxBridgeBody bytes
//   page        label, event ("committed", "loaded", or "painted": its first frame is drawn and
//               the window shows); body: the page's address
//   closed      label, reason (optional: why the window closed itself, its page failing; none
//               when the user closed it)
//   folder      id, chosen (a folder was picked) or error; body: the folder, or the error text
//
// Anything else, a field missing or of the wrong type, or a frame over its limit is malformed:
// the tray ends a window process that sends one; the window process ends itself on one from the
// tray. End of file on the socket ends the window process, once its engine has written the
// page's data out.

#include <cstddef>

namespace tw::window_link::protocol {

namespace op {
inline constexpr const char* kHello = "hello";
inline constexpr const char* kCreate = "create";
inline constexpr const char* kPrepare = "prepare";
inline constexpr const char* kEval = "eval";
inline constexpr const char* kUnminimize = "unminimize";
inline constexpr const char* kShow = "show";
inline constexpr const char* kFocus = "focus";
inline constexpr const char* kActivationToken = "activation_token";
inline constexpr const char* kAsset = "asset";
inline constexpr const char* kReply = "reply";
inline constexpr const char* kPickFolder = "pick_folder";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kAssetRequest = "asset_request";
inline constexpr const char* kCall = "call";
inline constexpr const char* kPage = "page";
inline constexpr const char* kClosed = "closed";
inline constexpr const char* kFolder = "folder";
}  // namespace op

// Only this window's page may call the bridge.
inline constexpr const char* kBridgeWindow = "main";
// The largest argument body of one bridge call, and so of any frame from the window process.
inline constexpr std::size_t kMaxBridgeBody = 16 * 1024 * 1024;
// The largest frame the tray sends (a command's answer, a script, one of our files).
inline constexpr std::size_t kMaxTrayBody = 128 * 1024 * 1024;
// A command name longer than this is no command of ours (and would not fit a header).
inline constexpr std::size_t kMaxCommandName = 1024;

}  // namespace tw::window_link::protocol
