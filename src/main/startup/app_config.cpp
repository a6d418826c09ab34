#include "startup/app_config.h"

#include "app_identity.h"
#include "asset_table.h"
#include "content_security_policy.h"
#include "embedded_images.h"
#include "links/link_commands.h"
#include "main_window_capability.h"
#include "page_ground.h"

namespace tw::config {

shell::AppConfig make_app_config() {
  shell::AppConfig config;
  config.identifier = identity::kIdentifier;
  config.product_name = identity::kProductName;
  config.content_security_policy = page_content_security_policy();
  config.autostart_args = {"--hidden"};
  config.link_commands.assign(kLinkCommands.begin(), kLinkCommands.end());
  config.asset = [](const std::string& path) -> std::optional<shell::Asset> {
    auto file = AssetTable::lookup(path);
    if (!file) return std::nullopt;
    return shell::Asset{std::move(file->bytes), std::move(file->media_type)};
  };
  config.allow_builtin = [](const std::string& label, const std::string& name) {
    return MainWindowCapability::allowed(label, name);
  };
  const auto icon = window_icon_rgba();
  config.window_icon_rgba.assign(icon.begin(), icon.end());
  config.window_icon_size = kWindowIconSize;
  config.page_ground_light = kPageGroundLight;
  config.page_ground_dark = kPageGroundDark;
  for (const auto& file : icon_theme_files()) {
    config.icon_theme.push_back({std::string(file.path), file.bytes});
  }
  return config;
}

}  // namespace tw::config
