#include "asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "embedded_data.h"

namespace tw::config {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMediaTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
}};

std::optional<std::string> decompress(const embedded::CompressedFile& file) {
  std::string out(file.original_size, '\0');
  size_t out_size = out.size();
  // A zero-size buffer still needs a valid pointer.
  uint8_t empty = 0;
  uint8_t* dest = out.empty() ? &empty : reinterpret_cast<uint8_t*>(out.data());
  if (BrotliDecoderDecompress(file.data.size(), file.data.data(), &out_size, dest) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != file.original_size)
    return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string_view> AssetTable::keys() {
  std::vector<std::string_view> out;
  for (const auto& file : embedded::files()) out.push_back(file.key);
  return out;
}

std::optional<EmbeddedFile> AssetTable::lookup(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  for (const auto& file : embedded::files()) {
    if (file.key != path) continue;
    auto bytes = decompress(file);
    if (!bytes) return std::nullopt;
    return EmbeddedFile{std::move(*bytes), std::string(media_type(file.key))};
  }
  return std::nullopt;
}

std::string_view AssetTable::media_type(std::string_view key) {
  for (const auto& [extension, type] : kMediaTypes)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace tw::config
