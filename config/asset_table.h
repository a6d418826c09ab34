#pragma once
// The manager page's eight files, compiled in Brotli-compressed and decompressed when served.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::config {

struct EmbeddedFile {
  std::string bytes;  // decompressed
  std::string media_type;
};

class AssetTable {
 public:
  // The keys in table order; each begins with "/".
  static std::vector<std::string_view> keys();

  // The file at URL path `path` ("/index.html"). A query or fragment is ignored; any other
  // path, and a file that fails to decompress, is none.
  static std::optional<EmbeddedFile> lookup(std::string_view path);

  // The media type sent for `key`, chosen by its extension.
  static std::string_view media_type(std::string_view key);
};

}  // namespace tw::config
