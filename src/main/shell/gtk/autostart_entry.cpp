#include "shell/gtk/autostart_entry.h"

#include <glib.h>

#include <system_error>

#include "common/files.h"
#include "shell/gtk/program_files.h"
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

// The Exec line, before the key file's own escapes.
std::string exec_line(const fs::path& executable, const std::vector<std::string>& arguments) {
  std::string exec = quote_exec_argument(executable.native());
  for (const auto& argument : arguments) exec += ' ' + quote_exec_argument(argument);
  return exec;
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

std::string autostart_entry(std::string_view name, std::string_view icon,
                            const fs::path& executable,
                            const std::vector<std::string>& arguments) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(name) + "\n";
  if (!icon.empty()) text += "Icon=" + escape_value(icon) + "\n";
  text += "Exec=" + escape_value(exec_line(executable, arguments)) + "\n";
  // Desktops skip an entry whose program is gone (after the package is removed, say).
  text += "TryExec=" + escape_value(executable.native()) + "\n";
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

std::optional<std::string> repointed_entry(const std::string& text, const std::string& ours) {
  GKeyFile* file = g_key_file_new();
  GKeyFile* own = g_key_file_new();
  std::optional<std::string> edited;
  auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (g_key_file_load_from_data(file, text.data(), text.size(), flags, nullptr) &&
      g_key_file_has_key(file, G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr) &&
      g_key_file_load_from_data(own, ours.data(), ours.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar** keys = g_key_file_get_keys(own, G_KEY_FILE_DESKTOP_GROUP, nullptr, nullptr);
    for (gchar** key = keys; key != nullptr && *key != nullptr; ++key) {
      bool program = g_str_equal(*key, "Exec") || g_str_equal(*key, "TryExec");
      if (!program && g_key_file_has_key(file, G_KEY_FILE_DESKTOP_GROUP, *key, nullptr)) continue;
      // Raw values: both files hold them escaped as the Desktop Entry rules say.
      gchar* value = g_key_file_get_value(own, G_KEY_FILE_DESKTOP_GROUP, *key, nullptr);
      g_key_file_set_value(file, G_KEY_FILE_DESKTOP_GROUP, *key, value);
      g_free(value);
    }
    g_strfreev(keys);
    gsize size = 0;
    gchar* data = g_key_file_to_data(file, &size, nullptr);
    edited.emplace(data, size);
    g_free(data);
  }
  g_key_file_free(own);
  g_key_file_free(file);
  return edited;
}

bool entry_text_is_enabled(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  bool enabled = true;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    // GNOME's and MATE's session settings switch an entry off with keys of their own rather
    // than Hidden.
    enabled = !desktop_boolean(file, "Hidden", false) &&
              desktop_boolean(file, "X-GNOME-Autostart-enabled", true) &&
              desktop_boolean(file, "X-MATE-Autostart-enabled", true);
  }
  g_key_file_free(file);
  return enabled;
}

std::optional<fs::path> entry_program(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  gchar* exec = nullptr;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr);
  }
  g_key_file_free(file);
  if (exec == nullptr) return std::nullopt;
  // As a desktop reads it: split by the quoting rules, then each "%%" is a literal '%'.
  gchar** words = nullptr;
  bool parsed = g_shell_parse_argv(exec, nullptr, &words, nullptr);
  g_free(exec);
  if (!parsed) return std::nullopt;
  std::string program;
  for (const char* p = words[0]; *p != '\0'; ++p) {
    program += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  g_strfreev(words);
  if (program.find('/') != std::string::npos) return fs::path(program);
  gchar* found = g_find_program_in_path(program.c_str());
  if (found == nullptr) return std::nullopt;
  fs::path path(found);
  g_free(found);
  return path;
}

Result<fs::path> AutostartEntry::program() const {
  if (!program_.empty()) return program_;
  return running_program();
}

Result<std::optional<std::string>> AutostartEntry::read() const {
  auto where = path();
  if (!where) return fail(where.error());
  std::error_code error;
  if (!fs::exists(*where, error)) {
    if (error) return fail("cannot inspect " + where->string() + ": " + error.message());
    return std::optional<std::string>();
  }
  auto text = tw::files::read_file(*where);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<fs::path> AutostartEntry::path() const {
  auto base = config_home();
  if (!base) return fail("no home folder for the autostart entry");
  return *base / "autostart" / (identifier_ + ".desktop");
}

Result<bool> AutostartEntry::is_enabled() const {
  auto entry = read();
  if (!entry) return fail(entry.error());
  if (!*entry || !entry_text_is_enabled(**entry)) return false;
  auto target = entry_program(**entry);
  return target && is_runnable_program(*target);
}

Status AutostartEntry::enable() const {
  auto where = path();
  if (!where) return fail(where.error());
  auto executable = program();
  if (!executable) return fail(executable.error());
  std::error_code error;
  fs::create_directories(where->parent_path(), error);
  if (error) return fail("cannot create " + where->parent_path().string() + ": " + error.message());
  return tw::files::write_file_atomic(*where,
                                      autostart_entry(name_, identifier_, *executable, arguments_));
}

Result<bool> AutostartEntry::keep_current() const {
  auto entry = read();
  if (!entry) return fail(entry.error());
  // No entry, or one switched off: the user's choice, never turned on here.
  if (!*entry || !entry_text_is_enabled(**entry)) return false;
  auto self = program();
  if (!self) return fail(self.error());
  auto target = entry_program(**entry);
  bool replace = true;  // an entry that starts nothing
  if (target && is_runnable_program(*target)) {
    std::error_code error;
    if (fs::equivalent(*target, *self, error)) return false;
    // A build tree is a developer's copy, not one to live with: an installed copy takes over.
    replace = is_build_tree_copy(*target) && !is_build_tree_copy(*self);
  }
  if (!replace) return false;
  // In place: the user's other keys (a delay, a name in their language) stay.
  auto where = path();
  if (!where) return fail(where.error());
  auto repointed =
      repointed_entry(**entry, autostart_entry(name_, identifier_, *self, arguments_));
  Status written = repointed ? tw::files::write_file_atomic(*where, *repointed) : enable();
  if (!written) return fail(written.error());
  return true;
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
