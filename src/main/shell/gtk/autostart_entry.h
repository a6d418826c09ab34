#pragma once
// Launch at login as an XDG autostart entry: <config home>/autostart/<identifier>.desktop,
// starting a program's real path. At each start an enabled entry is kept pointing at a program
// that exists: one whose program is gone, or that starts a build tree while this copy is
// installed, has its Exec and TryExec pointed at this copy (its other keys stay, the keys it lacks
// are added); an entry for another installed copy that exists is left alone, and an entry
// switched off stays off.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::shell::gtk {

// One argument of an Exec line, quoted by the Desktop Entry rules ('%' doubled as well).
std::string quote_exec_argument(std::string_view argument);

// The whole file: its name and icon, and an Exec line starting `executable` with `arguments`.
std::string autostart_entry(std::string_view name, std::string_view icon,
                            const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments);

// The entry `text` with the Exec and TryExec of `ours` (an entry autostart_entry wrote), the keys
// of `ours` it lacks added, and every other key, group and comment as it was; none when `text` is
// no desktop entry with an Exec line.
std::optional<std::string> repointed_entry(const std::string& text, const std::string& ours);

// An existing entry counts as enabled unless it says Hidden=true, X-GNOME-Autostart-enabled=false
// or X-MATE-Autostart-enabled=false.
bool entry_text_is_enabled(const std::string& text);

// The program an entry's Exec line starts (a bare name looked up on PATH), or none when it has no
// Exec line that parses or the name is on no PATH folder.
std::optional<std::filesystem::path> entry_program(const std::string& text);

class AutostartEntry {
 public:
  // `program` is the copy this one is; by default the running program's real path. The entry's
  // icon is the identifier, the application's icon name.
  AutostartEntry(std::string identifier, std::string name, std::vector<std::string> arguments,
                 std::filesystem::path program = {})
      : identifier_(std::move(identifier)), name_(std::move(name)),
        arguments_(std::move(arguments)), program_(std::move(program)) {}

  Result<std::filesystem::path> path() const;
  // Enabled, and its program is there: an entry whose program is gone starts nothing at login.
  Result<bool> is_enabled() const;
  Status enable() const;  // written atomically, starting this copy
  Status disable() const;  // removes the entry; a missing one is fine
  // The start-time rule above; true when the entry was rewritten to this copy.
  Result<bool> keep_current() const;

 private:
  Result<std::filesystem::path> program() const;
  // The entry's text, or none when there is no entry.
  Result<std::optional<std::string>> read() const;

  std::string identifier_;
  std::string name_;
  std::vector<std::string> arguments_;
  std::filesystem::path program_;
};

}  // namespace tw::shell::gtk
