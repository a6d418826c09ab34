#include "common/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace tw::files {
namespace {

std::string errno_text(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// What reading past `limit` bytes does: keep only the last `limit`, or fail.
enum class PastLimit { KeepTail, Fail };

// Reads `fd` to its end within `limit` bytes; closes `fd`.
Result<std::string> read_to_end(int fd, const std::filesystem::path& path, std::size_t limit,
                                PastLimit past_limit = PastLimit::KeepTail,
                                std::size_t expected = 0) {
  std::string out;
  out.reserve(expected);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(errno_text("cannot read", path, error));
    }
    if (n == 0) break;
    // A file may grow while it is read.
    if (past_limit == PastLimit::Fail && out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return fail("too large: " + path.string());
    }
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) out.erase(0, out.size() - limit);
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text("cannot open", path, errno));
  return read_to_end(fd, path, std::string().max_size());
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errno_text("cannot open", path, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file: " + path.string());
  }
  if (static_cast<std::size_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return fail("too large: " + path.string());
  }
  return read_to_end(fd, path, max_bytes, PastLimit::Fail, static_cast<std::size_t>(info.st_size));
}

Result<TailRead> read_from_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errno_text("cannot open", path, errno));
  struct stat info {};
  bool known = ::fstat(fd, &info) == 0;
  if (known && !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file: " + path.string());
  }
  std::uint64_t size = known ? static_cast<std::uint64_t>(info.st_size) : 0;
  TailRead tail;
  if (size > max_bytes) {
    tail.skipped = size - max_bytes;
    if (::lseek(fd, static_cast<off_t>(tail.skipped), SEEK_SET) < 0) {
      int error = errno;
      ::close(fd);
      return fail(errno_text("cannot seek in", path, error));
    }
  }
  auto bytes = read_to_end(fd, path, std::string().max_size());
  if (!bytes) return fail(bytes.error());
  tail.bytes = std::move(*bytes);
  return tail;
}

Result<std::string> read_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  auto tail = read_from_tail(path, max_bytes);
  if (!tail) return fail(tail.error());
  std::string bytes = std::move(tail->bytes);
  if (bytes.size() > max_bytes) bytes.erase(0, bytes.size() - max_bytes);  // grew meanwhile
  return bytes;
}

Status write_file_atomic(const std::filesystem::path& path, const std::string& bytes,
                         unsigned mode) {
  std::random_device seed;
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(seed());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno_text("cannot create", temp, errno));
  Status written = write_all(fd, bytes.data(), bytes.size());
  if (written.ok() && ::fsync(fd) != 0) written = fail(std::strerror(errno));
  ::close(fd);
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return fail("cannot write " + temp.string() + ": " + written.error());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fail(errno_text("cannot replace", path, error));
  }
  return {};
}

std::optional<std::filesystem::path> user_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace tw::files
