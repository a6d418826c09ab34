#pragma once
// Whole-file reads and atomic writes, and the user's home folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tw::files {

// The whole file. Fails with the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

// A small file that others write, such as a control or settings file: only a regular file (after
// symbolic links) of at most `max_bytes` counts. It is opened without waiting, so a FIFO or a
// device in its place fails at once instead of blocking or filling memory.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// At most the last `max_bytes` bytes of the file.
Result<std::string> read_tail(const std::filesystem::path& path, std::size_t max_bytes);

// The file from `max_bytes` before its end (its size when opened) through to its end, so a file
// that grows meanwhile gives more than `max_bytes`. `skipped` is how many leading bytes were
// left out; a size that cannot be read counts as 0. Only a regular file (after symbolic links)
// counts, opened without waiting: a FIFO or a device in its place fails at once.
struct TailRead {
  std::string bytes;
  std::uint64_t skipped = 0;
};
Result<TailRead> read_from_tail(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to a temporary file in the same folder and renames it over `path`, so a reader
// never meets a half-written file and a crash leaves the old one whole. `mode` is for a new file.
Status write_file_atomic(const std::filesystem::path& path, const std::string& bytes,
                         unsigned mode = 0644);

// HOME when set and not empty, else the user database's entry for the real user id, else none.
std::optional<std::filesystem::path> user_home();

// True when `path`, following symbolic links, is a regular file; any error counts as false.
bool is_regular_file(const std::filesystem::path& path);

}  // namespace tw::files
