#include "settings/tray_settings.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "agent/json_reader.h"
#include "common/files.h"

namespace tw {
namespace {

using nlohmann::json;

std::optional<std::filesystem::path> settings_file(App& app) {
  auto folder = app.shell().app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / "tray.json";
}

}  // namespace

json read_tray_settings(App& app) {
  auto path = settings_file(app);
  if (!path) return json::object();
  auto text = files::read_small_file(*path, 1024 * 1024);
  if (!text) return json::object();
  // The user's own file, which some editors save with a byte order mark: skipped here only, as
  // JSON from the agent or a peer may not start with one.
  std::string_view body = *text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto value = read_json_value(body);
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

void write_tray_setting(App& app, const std::string& key, const json& value) {
  write_tray_settings(app, json::object({{key, value}}));
}

void write_tray_settings(App& app, const json& changes) {
  auto path = settings_file(app);
  if (!path) return;
  json settings = read_tray_settings(app);
  for (const auto& [key, value] : changes.items()) settings[key] = value;
  std::error_code ignored;  // a folder that cannot be made makes the write below fail too
  std::filesystem::create_directories(path->parent_path(), ignored);
  // Atomic, so a crash mid-write never leaves a damaged file that reads as a first run.
  files::write_file_atomic(*path, settings.dump(-1, ' ', false, json::error_handler_t::replace))
      .ok();
}

std::optional<std::string> app_mode(App& app) {
  json settings = read_tray_settings(app);
  auto it = settings.find("appMode");
  if (it == settings.end() || !it->is_string()) return std::nullopt;
  const auto& mode = it->get_ref<const std::string&>();
  if (mode == "agent" || mode == "full") return mode;
  return std::nullopt;
}

}  // namespace tw
