// Writes the embedded page files and the page's policy into a folder, so the browser tests serve
// exactly the bytes and the header that the tray's window gets.
//
//   tarnwick-ui-assets <folder>
//
// The folder receives every table entry at its key and manifest.json:
// {"policy": "...", "files": {"/index.html": "text/html; charset=utf-8", ...}}.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "asset_table.h"
#include "content_security_policy.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnwick-ui-assets <folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  nlohmann::json files = nlohmann::json::object();
  for (const auto key : tw::config::AssetTable::keys()) {
    const auto file = tw::config::AssetTable::lookup(key);
    if (!file) {
      std::fprintf(stderr, "tarnwick-ui-assets: %.*s does not decompress\n",
                   static_cast<int>(key.size()), key.data());
      return 1;
    }
    if (!write_file(root / std::string(key.substr(1)), file->bytes)) {
      std::fprintf(stderr, "tarnwick-ui-assets: cannot write %s\n", root.c_str());
      return 1;
    }
    files[std::string(key)] = file->media_type;
  }
  const nlohmann::json manifest = {{"policy", tw::config::page_content_security_policy()},
                                   {"files", files}};
  if (!write_file(root / "manifest.json", manifest.dump(2) + "\n")) {
    std::fprintf(stderr, "tarnwick-ui-assets: cannot write %s\n", root.c_str());
    return 1;
  }
  return 0;
}
