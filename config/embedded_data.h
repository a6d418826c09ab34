#pragma once
// The tables that tarnwick-embed generates at build time (embedded_data.cpp in the build tree).
// Use AssetTable, the policy and the icon functions rather than these rows directly.

#include <cstddef>
#include <span>
#include <string_view>

namespace tw::config::embedded {

// One web file, Brotli-compressed.
struct CompressedFile {
  std::string_view key;                  // "/index.html"
  std::span<const unsigned char> data;   // compressed bytes
  std::size_t original_size = 0;
};

// The SHA-256 of one script as a hash source, "'sha256-<base64>'".
struct ScriptDigest {
  std::string_view script;  // "app.js"
  std::string_view source;
};

// A file kept as it is (icons).
struct Blob {
  std::string_view name;  // path under icons/, e.g. "tray/badge.png"
  std::span<const unsigned char> data;
};

std::span<const CompressedFile> files();
std::span<const ScriptDigest> script_digests();
std::span<const Blob> blobs();

}  // namespace tw::config::embedded
