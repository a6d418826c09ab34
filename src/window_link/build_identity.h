#pragma once
// Which build a program is: the version, and the commit it was built from when the source was a
// git checkout. The tray and its window program exchange it first and work together only when
// it is the same, so a window program replaced under a running tray (an upgrade) is refused with
// a text that says so, never met with messages it does not know.

namespace tw::window_link {

const char* build_identity();

}  // namespace tw::window_link
