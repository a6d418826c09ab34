#pragma once
// Things other than a small regular file, put where a program expects one: each must read as a
// missing file, at once and without filling memory.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tw::testing {

struct HostileFile {
  const char* name;
  void (*make)(const std::filesystem::path& path);
};

inline void replace_with_nothing(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(path.parent_path(), ignored);
}

inline const std::vector<HostileFile>& hostile_files() {
  static const std::vector<HostileFile> kinds = {
      {"a FIFO no one writes",
       [](const std::filesystem::path& p) { replace_with_nothing(p), ::mkfifo(p.c_str(), 0600); }},
      {"a link to /dev/zero",
       [](const std::filesystem::path& p) {
         replace_with_nothing(p), std::filesystem::create_symlink("/dev/zero", p);
       }},
      {"a folder",
       [](const std::filesystem::path& p) {
         replace_with_nothing(p), std::filesystem::create_directory(p);
       }},
      {"a regular file of 2 MiB",
       [](const std::filesystem::path& p) {
         replace_with_nothing(p);
         // Valid JSON throughout, so only its size can refuse it.
         std::string text = "{\"port\":1,\"token\":\"t\",\"pad\":\"" +
                            std::string(2 * 1024 * 1024, 'x') + "\"}";
         FILE* f = std::fopen(p.c_str(), "w");
         if (f != nullptr) {
           std::fwrite(text.data(), 1, text.size(), f);
           std::fclose(f);
         }
       }},
  };
  return kinds;
}

}  // namespace tw::testing
