#pragma once
// The manager page's ground (its --background in ui/style.css) in its light and dark themes: what
// a window shows behind the page until the page has painted.

namespace tw::config {

inline constexpr const char* kPageGroundLight = "#faf8f3";
inline constexpr const char* kPageGroundDark = "#121110";

}  // namespace tw::config
