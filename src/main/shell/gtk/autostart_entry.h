#pragma once
// Launch at login as an XDG autostart entry: <config home>/autostart/<identifier>.desktop.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::shell::gtk {

// One argument of an Exec line, quoted by the Desktop Entry rules ('%' doubled as well).
std::string quote_exec_argument(std::string_view argument);

// The whole file, its Exec line starting `executable` with `arguments`.
std::string autostart_entry(std::string_view name, const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments);

// An existing entry counts as enabled unless it says Hidden=true or X-GNOME-Autostart-enabled=false.
bool entry_text_is_enabled(const std::string& text);

class AutostartEntry {
 public:
  AutostartEntry(std::string identifier, std::string name, std::vector<std::string> arguments)
      : identifier_(std::move(identifier)), name_(std::move(name)),
        arguments_(std::move(arguments)) {}

  Result<std::filesystem::path> path() const;
  Result<bool> is_enabled() const;
  Status enable() const;  // written atomically; our own executable, from /proc/self/exe
  Status disable() const;  // removes the entry; a missing one is fine

 private:
  std::string identifier_;
  std::string name_;
  std::vector<std::string> arguments_;
};

}  // namespace tw::shell::gtk
