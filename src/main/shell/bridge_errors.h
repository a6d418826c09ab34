#pragma once
// Rejections of page calls that every shell gives alike (the real bridge, the page host, the
// recording fake), so the page and its tests meet one text whichever shell answers.

#include <string>
#include <string_view>

namespace tw::shell {

// A command name the program does not know.
inline std::string unknown_command_error(std::string_view name) {
  std::string text = "command ";
  text += name;
  text += " not found";
  return text;
}

}  // namespace tw::shell
