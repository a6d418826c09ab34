#pragma once
// The API-key pages the AI settings link to. Byte for byte the keyUrl values of the page's
// built-in provider list (DEFAULT_AI_PROVIDERS in ui/app.js); the two lists change together, and
// a test compares them.

#include <array>
#include <string_view>

namespace tw {

inline constexpr std::array<std::string_view, 4> kKeyPageUrls = {
    "https://console.anthropic.com/settings/keys",
    "https://openrouter.ai/keys",
    "https://platform.deepseek.com/api_keys",
    "https://platform.moonshot.ai/console/api-keys",
};

}  // namespace tw
