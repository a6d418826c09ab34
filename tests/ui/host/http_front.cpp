#include "ui/host/http_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "common/json_limits.h"
#include "shell/bridge_errors.h"
#include "bin/tarnwick-tray-window/app_urls.h"
#include "ui/host/headless_shell.h"

namespace tw::host {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;  // as the window's bridge

std::string encode(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* reason(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void respond(int fd, unsigned status, const std::string& media_type, const std::string& body,
             const std::string& extra_headers = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                     "\r\nContent-Type: " + media_type +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\n" + extra_headers +
                     "Connection: close\r\n\r\n";
  // One write: a second small segment would wait for the peer's delayed acknowledgement.
  send_all(fd, head + body);
}

void respond_json(int fd, unsigned status, const std::string& body) {
  respond(fd, status, "application/json", body);
}

// One page call's answer, handed from whichever thread answers to the connection's thread.
struct Answer {
  std::mutex lock;
  std::condition_variable ready;
  std::optional<std::pair<unsigned, std::string>> value;
};

class HostReply final : public shell::Reply {
 public:
  HostReply(HeadlessShell& shell, std::shared_ptr<Answer> answer)
      : shell_(shell), answer_(std::move(answer)) {}
  ~HostReply() override { set(400, encode(json("the command sent no reply"))); }
  void resolve(const json& value) override { set(200, encode(value)); }
  void resolve_ordered(const nlohmann::ordered_json& value) override {
    set(200, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(const std::string& text) override { reject_with(400, text); }
  void reject_with(unsigned status, const std::string& text) { set(status, encode(json(text))); }

 private:
  void set(unsigned status, std::string body) {
    {
      std::lock_guard<std::mutex> guard(answer_->lock);
      if (answer_->value) return;
      answer_->value.emplace(status, std::move(body));
      shell_.reply_pending(+1);
    }
    answer_->ready.notify_all();
  }

  HeadlessShell& shell_;
  std::shared_ptr<Answer> answer_;
};

struct Request {
  std::string method;
  std::string target;
  std::string body;
};

// Acknowledges at once: a client that writes the head and the body apart would otherwise wait
// out our delayed acknowledgement before sending the body. The kernel resets it, so per read.
ssize_t receive(int fd, char* buffer, std::size_t size) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  return ::recv(fd, buffer, size, 0);
}

// Reads one request; on failure the status to answer with (0: just close).
std::variant<Request, unsigned> read_request(int fd) {
  std::string data;
  char buffer[16384];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return 400u;
    ssize_t got = receive(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0u;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  Request request;
  std::string_view head(data.data(), head_end);
  std::string_view line = head.substr(0, head.find("\r\n"));
  auto first = line.find(' ');
  auto second = line.find(' ', first == std::string_view::npos ? first : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return 400u;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  std::size_t length = 0;
  for (std::size_t pos = line.size() + 2; pos < head.size();) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view header = head.substr(pos, end - pos);
    pos = end + 2;
    auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(header.substr(0, colon));
    std::string value(header.substr(colon + 1));
    value.erase(0, value.find_first_not_of(" \t"));
    if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) return 411u;
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
      char* end_digits = nullptr;
      errno = 0;
      unsigned long long parsed = std::strtoull(value.c_str(), &end_digits, 10);
      if (errno != 0 || end_digits == value.c_str()) return 400u;
      if (parsed > kMaxBody) return 413u;
      length = static_cast<std::size_t>(parsed);
    }
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    ssize_t got = receive(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0u;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  request.body.resize(length);
  return request;
}

void serve_call(int fd, HeadlessShell& shell, const Request& request) {
  auto name = window_program::ipc_command("ipc://localhost" + request.target.substr(4));
  if (!name) return respond_json(fd, 404, encode(json("malformed bridge call")));
  std::optional<json> parsed = request.body.empty() ? std::optional<json>(json::object())
                                                     : json_limits::parse(request.body);
  json args = parsed ? std::move(*parsed) : json();
  if (!args.is_object()) {
    return respond_json(fd, 400, encode(json("the arguments of " + *name + " are not a JSON object")));
  }
  auto answer = std::make_shared<Answer>();
  shell.invoke(*name, std::move(args), std::make_shared<HostReply>(shell, answer));
  std::unique_lock<std::mutex> guard(answer->lock);
  answer->ready.wait(guard, [&] { return answer->value.has_value(); });
  auto [status, body] = *answer->value;
  guard.unlock();
  respond_json(fd, status, body);
  shell.reply_pending(-1);
}

void serve_events(int fd, HeadlessShell& shell) {
  auto queue = std::make_shared<EventQueue>();
  shell.listen(queue);
  bool open = send_all(fd,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                       "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
  while (open) {
    auto message = queue->pop();
    if (!message) break;
    open = send_all(fd, *message);
  }
  queue->close();
}

void serve_asset(int fd, HeadlessShell& shell, const Request& request) {
  auto path = window_program::app_path("tarnwick://localhost" + request.target);
  std::optional<shell::Asset> asset;
  if (path && shell.config().asset) asset = shell.config().asset(*path);
  if (!asset) return respond(fd, 404, "text/plain; charset=utf-8", "not found");
  std::string headers;
  if (asset->media_type.rfind("text/html", 0) == 0) {
    headers = "Content-Security-Policy: " + shell.config().content_security_policy + "\r\n";
  }
  respond(fd, 200, asset->media_type, asset->body, headers);
}

void serve_connection(int fd, HeadlessShell& shell) {
  auto read = read_request(fd);
  if (auto* failed = std::get_if<unsigned>(&read)) {
    if (*failed != 0) respond(fd, *failed, "text/plain; charset=utf-8", reason(*failed));
    ::close(fd);
    return;
  }
  const Request& request = std::get<Request>(read);
  std::string_view target = request.target;
  std::string_view path = target.substr(0, target.find('?'));
  if (target.starts_with("/ipc/")) {
    if (request.method != "POST") {
      respond_json(fd, 405, encode(json("bridge calls are POST requests")));
    } else {
      serve_call(fd, shell, request);
    }
  } else if (request.method != "GET") {
    respond(fd, 405, "text/plain; charset=utf-8", "only GET here");
  } else if (path == "/events") {
    serve_events(fd, shell);
  } else if (path == "/record") {
    respond_json(fd, 200, encode(shell.record()));
  } else {
    serve_asset(fd, shell, request);
  }
  ::close(fd);
}

}  // namespace

void reject_not_found(shell::Reply& reply, const std::string& name) {
  auto* host_reply = dynamic_cast<HostReply*>(&reply);
  if (host_reply) {
    host_reply->reject_with(404, shell::unknown_command_error(name));
  } else {
    reply.reject(shell::unknown_command_error(name));
  }
}

Result<std::uint16_t> start_http_front(HeadlessShell& shell) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 512) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::string text = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
    ::close(listener);
    return fail(text);
  }
  std::thread([listener, &shell] {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
          if (errno == EMFILE || errno == ENFILE) ::usleep(10000);
          continue;
        }
        return;
      }
      std::thread([fd, &shell] { serve_connection(fd, shell); }).detach();
    }
  }).detach();
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

}  // namespace tw::host
