#include "commands/command_args.h"

namespace tw {
namespace {

using nlohmann::json;

Error missing(const std::string& command, const char* key) {
  return fail("invalid arguments for command " + command + ": missing key " + key);
}

Error wrong_type(const std::string& command, const char* key, const char* type) {
  return fail("invalid arguments for command " + command + ": key " + key + " must be " + type);
}

// The value of a required key, or none when the object lacks it.
const json* find_key(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Result<std::string> required_string(const std::string& command, const json& args,
                                    const char* key) {
  const json* value = find_key(args, key);
  if (!value) return missing(command, key);
  if (!value->is_string()) return wrong_type(command, key, "a string");
  return value->get<std::string>();
}

}  // namespace

Result<ApiArgs> decode_api_args(const std::string& command, const json& args) {
  ApiArgs decoded;
  auto method = required_string(command, args, "method");
  if (!method) return fail(method.error());
  decoded.method = std::move(*method);
  auto path = required_string(command, args, "path");
  if (!path) return fail(path.error());
  decoded.path = std::move(*path);
  if (const json* body = find_key(args, "body"); body && !body->is_null()) decoded.body = *body;
  return decoded;
}

Result<CliArgs> decode_cli_args(const std::string& command, const json& args) {
  const json* list = find_key(args, "args");
  if (!list) return missing(command, "args");
  if (!list->is_array()) return wrong_type(command, "args", "an array of strings");
  CliArgs decoded;
  decoded.args.reserve(list->size());
  for (const auto& item : *list) {
    if (!item.is_string()) return wrong_type(command, "args", "an array of strings");
    decoded.args.push_back(item.get<std::string>());
  }
  return decoded;
}

Result<OpenUrlArgs> decode_open_url_args(const std::string& command, const json& args) {
  auto url = required_string(command, args, "url");
  if (!url) return fail(url.error());
  return OpenUrlArgs{std::move(*url)};
}

Result<PickFolderArgs> decode_pick_folder_args(const std::string& command, const json& args) {
  const json* start = find_key(args, "start");
  if (!start || start->is_null()) return PickFolderArgs{};
  if (!start->is_string()) return wrong_type(command, "start", "a string or null");
  return PickFolderArgs{start->get<std::string>()};
}

Result<AutostartSetArgs> decode_autostart_set_args(const std::string& command, const json& args) {
  const json* enabled = find_key(args, "enabled");
  if (!enabled) return missing(command, "enabled");
  if (!enabled->is_boolean()) return wrong_type(command, "enabled", "a boolean");
  return AutostartSetArgs{enabled->get<bool>()};
}

Result<AppModeSetArgs> decode_app_mode_set_args(const std::string& command, const json& args) {
  auto mode = required_string(command, args, "mode");
  if (!mode) return fail(mode.error());
  return AppModeSetArgs{std::move(*mode)};
}

}  // namespace tw
