#pragma once
// The argument records of the page's commands, decoded from the call's argument object. Keys the
// record does not name are ignored; an optional key that is absent or null gives none.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw {

struct ApiArgs {
  std::string method;
  std::string path;
  std::optional<nlohmann::json> body;
};

struct CliArgs {
  std::vector<std::string> args;
};

struct OpenUrlArgs {
  std::string url;
};

struct PickFolderArgs {
  std::optional<std::string> start;
};

struct AutostartSetArgs {
  bool enabled = false;
};

struct AppModeSetArgs {
  std::string mode;
};

// Each fails with the decoding rejection naming the key and `command`; keys are decoded in the
// record's order, so the first bad one is named.
Result<ApiArgs> decode_api_args(const std::string& command, const nlohmann::json& args);
Result<CliArgs> decode_cli_args(const std::string& command, const nlohmann::json& args);
Result<OpenUrlArgs> decode_open_url_args(const std::string& command, const nlohmann::json& args);
Result<PickFolderArgs> decode_pick_folder_args(const std::string& command,
                                               const nlohmann::json& args);
Result<AutostartSetArgs> decode_autostart_set_args(const std::string& command,
                                                   const nlohmann::json& args);
Result<AppModeSetArgs> decode_app_mode_set_args(const std::string& command,
                                                const nlohmann::json& args);

}  // namespace tw
