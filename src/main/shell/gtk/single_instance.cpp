#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/json_limits.h"
#include "shell/gtk/xdg_paths.h"

namespace tw::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic{"TWI1\0", 5};
// The same, with the activation token as the first field. Launches without a token keep the
// older form, which a running instance of an earlier build still reads.
constexpr std::string_view kMagicWithToken{"TWI2\0", 5};
constexpr std::string_view kAck = "ok";
// Which copy the running instance is, for launches of other copies.
constexpr const char* kDescriptionFile = "instance.json";
// A launch waits this long for the lock holder to listen or let go (it may be starting) ...
constexpr auto kConnectPatience = std::chrono::seconds(10);
// ... and this long for its acknowledgement (it answers once its own set-up has run).
constexpr int kAckSeconds = 30;
// The running instance gives each client this long for its whole message ...
constexpr auto kClientDeadline = std::chrono::seconds(5);
// ... and reads from at most this many at once; more wait in the listen backlog.
constexpr std::size_t kMaxClients = 64;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void set_timeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::getuid();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes its side; none when it sends more than `limit` or fails.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) return std::nullopt;
  }
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    return fail("the instance socket path is too long: " + path.string());
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// The pid of the process listening on the other end, or 0.
pid_t peer_pid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return 0;
  return cred.pid;
}

// One attempt to hand `launch` over: the pid of the instance that took it. None when nobody
// listens yet (or any more).
std::optional<Result<pid_t>> try_hand_over(const sockaddr_un& address, const Launch& launch) {
  using Handed = Result<pid_t>;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Handed(fail(errno_text("cannot create the instance socket")));
  // Before connecting: with the listener's backlog full, connect waits up to the send timeout.
  set_timeouts(fd.get(), kAckSeconds);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return std::nullopt;
    return Handed(fail(errno_text("cannot reach the running instance")));
  }
  if (!peer_is_same_user(fd.get())) {
    return Handed(fail("the running instance belongs to another user"));
  }
  // A holder that ends before answering resets or closes the connection: try the lock again.
  auto went_away = [] { return errno == EPIPE || errno == ECONNRESET; };
  if (!write_all(fd.get(), encode_launch(launch)) || ::shutdown(fd.get(), SHUT_WR) != 0) {
    if (went_away()) return std::nullopt;
    return Handed(fail(errno_text("cannot reach the running instance")));
  }
  errno = 0;
  auto ack = read_to_end(fd.get(), 64);
  if (ack && *ack == kAck) return Handed(peer_pid(fd.get()));
  if ((ack && ack->empty()) || (!ack && went_away())) return std::nullopt;
  return Handed(fail("the running instance did not answer"));
}

// The copy the instance with `pid` is: what it said, or, from an earlier build that says
// nothing (the file is then absent or another's, left by an instance that has ended), its program
// as the system sees it, without a build.
std::optional<RunningCopy> copy_of(const fs::path& folder, pid_t pid) {
  if (pid <= 0) return std::nullopt;
  if (auto text = files::read_small_file(folder / kDescriptionFile, 64 * 1024)) {
    auto described = json_limits::parse(*text);
    auto field = [&](const char* name) {
      auto it = described->find(name);
      return it != described->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (described && described->is_object()) {
      auto said_pid = described->find("pid");
      if (said_pid != described->end() && said_pid->is_number_integer() &&
          said_pid->get<std::int64_t>() == pid) {
        return RunningCopy{field("program"), field("build")};
      }
    }
  }
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  return RunningCopy{program.string(), ""};
}

// One client of the listener, read without blocking until it closes its side.
struct Client {
  Fd fd;
  std::string bytes;
  std::chrono::steady_clock::time_point deadline;
};

// Reads what `client` has sent so far. True while it may still send more; false once it is done,
// with its launch (when it sent a valid one) acknowledged and given to `deliver`.
bool read_client(Client& client, const std::function<void(Launch)>& deliver) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) break;
    client.bytes.append(buffer, static_cast<std::size_t>(n));
    if (client.bytes.size() > kMaxLaunchMessage) return false;
  }
  auto launch = decode_launch(client.bytes);
  if (!launch) return false;
  write_all(client.fd.get(), kAck);
  ::close(client.fd.release());
  deliver(std::move(*launch));
  return false;
}

// Serves every client at once, each with a deadline for its whole message, so a slow or idle
// one never holds up another.
void answer(int listen_fd, const std::function<void(Launch)>& deliver) {
  using Clock = std::chrono::steady_clock;
  std::list<Client> clients;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back({listen_fd, static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
    auto now = Clock::now();
    int wait_ms = -1;
    for (const auto& client : clients) {
      polled.push_back({client.fd.get(), POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
      int left_ms = static_cast<int>(std::max<long long>(left, 0));
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }
    if (::poll(polled.data(), polled.size(), wait_ms) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Shut down by stop_listening: later launches wait for the lock instead.
    if ((polled[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      ::close(listen_fd);
      return;
    }
    now = Clock::now();
    std::size_t index = 1;
    for (auto it = clients.begin(); it != clients.end(); ++index) {
      bool ready = (polled[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      bool keep = ready ? read_client(*it, deliver) : true;
      if (keep && it->deadline <= now) keep = false;
      it = keep ? std::next(it) : clients.erase(it);
    }
    if ((polled[0].revents & POLLIN) == 0) continue;
    while (clients.size() < kMaxClients) {
      Fd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (client.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or memory: wait and try again rather than spin.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        break;
      }
      if (!peer_is_same_user(client.get())) continue;
      clients.push_back(Client{Fd(client.release()), {}, now + kClientDeadline});
    }
  }
}

// Listens on `path`, replacing any socket file there: the lock is ours, so one there is a crashed
// instance's leftover (or ours, from before stop_listening).
Result<int> bind_listener(const fs::path& path) {
  auto address = socket_address(path);
  if (!address) return fail(address.error());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(errno_text("cannot remove the stale " + path.string()));
  }
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return fail(errno_text("cannot create the instance socket"));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 16) != 0 ||
      ::fcntl(listener.get(), F_SETFL, O_NONBLOCK) != 0) {
    return fail(errno_text("cannot listen on " + path.string()));
  }
  return listener.release();
}

}  // namespace

std::string handed_over_note(const std::optional<RunningCopy>& answered_by,
                             const RunningCopy& self) {
  if (!answered_by) return "";
  const RunningCopy& other = *answered_by;
  if (other.program == self.program && other.build == self.build) return "";
  if (other.build.empty()) {
    return "Tarnwick at " + other.program +
           " is already running (a build that does not say its version); this launch went to it";
  }
  return "Tarnwick " + other.build + " at " + other.program +
         " is already running; this launch went to it";
}

std::string encode_launch(const Launch& launch) {
  std::string out(launch.activation_token.empty() ? kMagic : kMagicWithToken);
  if (!launch.activation_token.empty()) {
    out += launch.activation_token;
    out += '\0';
  }
  out += launch.cwd;
  out += '\0';
  for (const auto& arg : launch.argv) {
    out += arg;
    out += '\0';
  }
  return out;
}

std::optional<Launch> decode_launch(std::string_view message) {
  bool with_token = message.substr(0, kMagicWithToken.size()) == kMagicWithToken;
  if (!with_token && message.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  message.remove_prefix(kMagic.size());
  if (message.empty() || message.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  while (!message.empty()) {
    auto end = message.find('\0');
    fields.emplace_back(message.substr(0, end));
    message.remove_prefix(end + 1);
  }
  Launch launch;
  auto field = fields.begin();
  if (with_token) {
    if (fields.size() < 2) return std::nullopt;
    launch.activation_token = std::move(*field++);
  }
  launch.cwd = std::move(*field++);
  launch.argv.assign(std::make_move_iterator(field), std::make_move_iterator(fields.end()));
  return launch;
}

std::string launch_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

Status ensure_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_text("cannot create " + path.string()));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(errno_text("cannot inspect " + path.string()));
  if (!S_ISDIR(st.st_mode)) return fail(path.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(path.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return fail(errno_text("cannot make " + path.string() + " private"));
  }
  return {};
}

Result<fs::path> private_cache_folder(const std::string& identifier, const std::string& name) {
  auto cache = cache_home();
  if (!cache) return fail("no home folder for " + name);
  std::error_code error;
  fs::create_directories(*cache, error);
  if (error) return fail("cannot create " + cache->string() + ": " + error.message());
  fs::path ours = *cache / identifier;
  if (auto made = ensure_private_folder(ours); !made) return fail(made.error());
  fs::path folder = ours / name;
  if (auto made = ensure_private_folder(folder); !made) return fail(made.error());
  return folder;
}

Result<fs::path> instance_folder(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.') {
    return fail("unusable application identifier: " + identifier);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    fs::path folder = fs::path(runtime) / identifier;
    if (auto made = ensure_private_folder(folder); !made) return fail(made.error());
    return folder;
  }
  // Not a shared folder such as /tmp, where another user could take the name first.
  return private_cache_folder(identifier, "instance");
}

Result<Claim> InstanceGuard::claim(const fs::path& folder, const Launch& launch) {
  fs::path socket_path = folder / "instance.sock";
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());

  fs::path lock_path = folder / "instance.lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail(errno_text("cannot open " + lock_path.string()));
  // Whoever holds the lock is starting (and binds its socket right away), running, or just
  // ending: take the lock when it comes free, hand over once somebody listens.
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(errno_text("cannot lock " + lock_path.string()));
    if (auto sent = try_hand_over(*address, launch)) {
      if (!*sent) return fail(sent->error());
      return Claim{nullptr, copy_of(folder, sent->value())};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("the running instance does not answer on " + socket_path.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  auto listener = bind_listener(socket_path);
  if (!listener) return fail(listener.error());
  return Claim{std::unique_ptr<InstanceGuard>(new InstanceGuard(folder, lock.release(), *listener)),
               std::nullopt};
}

InstanceGuard::~InstanceGuard() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status InstanceGuard::describe(const RunningCopy& copy) {
  nlohmann::json described = {{"pid", ::getpid()}, {"program", copy.program}, {"build", copy.build}};
  return files::write_file_atomic(
      folder_ / kDescriptionFile,
      described.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}

void InstanceGuard::listen(std::function<void(Launch)> deliver) {
  if (listen_fd_ < 0) return;
  deliver_ = deliver;
  // The thread owns the socket from here on and lives as long as the process, or until
  // stop_listening.
  listening_ = std::exchange(listen_fd_, -1);
  std::thread(answer, listening_, std::move(deliver)).detach();
}

void InstanceGuard::stop_listening() {
  if (listening_ < 0) return;
  // The path first, so no launch reaches the socket between the two.
  ::unlink((folder_ / "instance.sock").c_str());
  ::shutdown(std::exchange(listening_, -1), SHUT_RDWR);  // the thread sees it, closes it and ends
}

Status InstanceGuard::listen_again() {
  if (listening_ >= 0 || listen_fd_ >= 0) return {};
  auto listener = bind_listener(folder_ / "instance.sock");
  if (!listener) return fail(listener.error());
  listen_fd_ = *listener;
  listen(deliver_);
  return {};
}

}  // namespace tw::shell::gtk
