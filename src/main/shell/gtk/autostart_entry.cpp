#include "shell/gtk/autostart_entry.h"

#include <glib.h>

#include <system_error>

#include "common/files.h"
#include "shell/gtk/xdg_paths.h"

namespace tw::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The string-value escapes of the key file itself, applied on top of the Exec quoting.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
  return out;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string out;
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';  // a lone '%' would start a field code
  }
  if (quote) out += '"';
  return out;
}

std::string autostart_entry(std::string_view name, const fs::path& executable,
                            const std::vector<std::string>& arguments) {
  std::string exec = quote_exec_argument(executable.native());
  for (const auto& argument : arguments) exec += ' ' + quote_exec_argument(argument);
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(name) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  text += "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

namespace {

// The boolean under `key`, or `fallback` when it is missing or not a boolean.
bool desktop_boolean(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  bool value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error) != FALSE;
  if (error == nullptr) return value;
  g_error_free(error);
  return fallback;
}

}  // namespace

bool entry_text_is_enabled(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  bool enabled = true;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    // GNOME's session settings switch an entry off with their own key rather than Hidden.
    enabled = !desktop_boolean(file, "Hidden", false) &&
              desktop_boolean(file, "X-GNOME-Autostart-enabled", true);
  }
  g_key_file_free(file);
  return enabled;
}

Result<fs::path> AutostartEntry::path() const {
  auto base = config_home();
  if (!base) return fail("no home folder for the autostart entry");
  return *base / "autostart" / (identifier_ + ".desktop");
}

Result<bool> AutostartEntry::is_enabled() const {
  auto where = path();
  if (!where) return fail(where.error());
  std::error_code error;
  if (!fs::exists(*where, error)) {
    if (error) return fail("cannot inspect " + where->string() + ": " + error.message());
    return false;
  }
  auto text = tw::files::read_file(*where);
  if (!text) return fail(text.error());
  return entry_text_is_enabled(*text);
}

Status AutostartEntry::enable() const {
  auto where = path();
  if (!where) return fail(where.error());
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find our own executable: " + error.message());
  fs::create_directories(where->parent_path(), error);
  if (error) return fail("cannot create " + where->parent_path().string() + ": " + error.message());
  return tw::files::write_file_atomic(*where, autostart_entry(name_, executable, arguments_));
}

Status AutostartEntry::disable() const {
  auto where = path();
  if (!where) return fail(where.error());
  std::error_code error;
  fs::remove(*where, error);
  if (error) return fail("cannot remove " + where->string() + ": " + error.message());
  return {};
}

}  // namespace tw::shell::gtk
