// The only translation unit that includes Beast: it compiles slowly, so it stays behind
// `tw::http::exchange`. Beast's parser reads the reply; the socket is a plain non-blocking
// descriptor whose every wait is bounded by the one deadline of the exchange. No io_context and
// none of Beast's stream algorithms: they bring static initialisers into a program whose
// start-up time counts.

#include "common/http_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

namespace tw::http {
namespace {

namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

std::string errno_text(int error) { return std::strerror(error); }

// Milliseconds left until `deadline`, rounded up so that a wait never ends just before it.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  if (left > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline. False on time-out; `error` holds errno on failure.
bool wait_for(int fd, short events, Clock::time_point deadline, int& error) {
  for (;;) {
    int left = remaining_ms(deadline);
    if (left == 0) {
      error = ETIMEDOUT;
      return false;
    }
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

// How reading a phase ended.
enum class ReadEnd { Done, TimedOut, Lost, Invalid, OverLimit, LineTooLong };

struct ReadResult {
  ReadEnd end = ReadEnd::Done;
  std::string detail;
};

// Header lines, chunk-size lines, chunk extensions and trailers must each fit in this much; the
// body itself goes straight into the parser's body.
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// Receives into `buffer` until data arrives or the deadline passes. 0 on data, -1 at the end of
// the stream, ETIMEDOUT or another errno on failure. The deadline is checked before every read:
// a peer that never pauses must time out too.
int receive(int fd, beast::flat_buffer& buffer, Clock::time_point deadline) {
  for (;;) {
    if (remaining_ms(deadline) == 0) return ETIMEDOUT;
    auto space = buffer.prepare(kReadChunk);
    ssize_t n = ::recv(fd, space.data(), space.size(), 0);
    if (n > 0) {
      buffer.commit(static_cast<std::size_t>(n));
      return 0;
    }
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    int error = 0;
    if (!wait_for(fd, POLLIN, deadline, error)) return error;
  }
}

using Parser = beast::http::response_parser<beast::http::string_body>;

ReadResult parser_failure(const beast::error_code& ec) {
  if (ec == beast::http::error::body_limit) return {ReadEnd::OverLimit, ec.message()};
  if (ec == beast::http::error::partial_message) return {ReadEnd::Lost, ec.message()};
  return {ReadEnd::Invalid, ec.message()};
}

// Feeds the parser from the socket until the header (or the whole message) is parsed.
ReadResult parse_until(int fd, Parser& parser, beast::flat_buffer& buffer,
                       Clock::time_point deadline, bool header_only) {
  for (;;) {
    if (header_only ? parser.is_header_done() : parser.is_done()) return {};
    if (buffer.size() > 0) {
      beast::error_code ec;
      std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (!ec && used > 0) continue;
      if (ec && ec != beast::http::error::need_more) return parser_failure(ec);
    }
    // The parser took all it could: what is left is one unfinished line, which may not grow
    // without bound (an endless chunk extension or trailer).
    if (buffer.size() >= kHeaderLimit) return {ReadEnd::LineTooLong, "reply line too long"};
    int error = receive(fd, buffer, deadline);
    if (error == -1) {
      if (!parser.got_some()) return {ReadEnd::Lost, "connection closed before a reply"};
      beast::error_code ec;
      parser.put_eof(ec);  // ends a close-delimited body; anything else was cut off
      if (ec) return parser_failure(ec);
      continue;
    }
    if (error == ETIMEDOUT) return {ReadEnd::TimedOut, errno_text(error)};
    if (error != 0) return {ReadEnd::Lost, errno_text(error)};
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool is_token(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Origin-form: a "/" and then visible ASCII only; a space or a control byte would split the line.
bool is_origin_form(const std::string& target) {
  if (target.empty() || target[0] != '/') return false;
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

std::string invalid_request_detail(const Request& request) {
  if (!is_token(request.method)) return "invalid method";
  if (!is_origin_form(request.target)) return "invalid request target";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return "invalid header name";
    if (!is_valid_header_value(value)) return "invalid value for header " + name;
  }
  return {};
}

std::string request_head(unsigned short port, const Request& request) {
  std::string head;
  head.reserve(256);
  head += request.method;
  head += ' ';
  head += request.target;
  head += " HTTP/1.1\r\nHost: 127.0.0.1:";
  head += std::to_string(port);
  head += "\r\n";
  for (const auto& [name, value] : request.headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (!request.body.empty() || request.method != "GET") {
    head += "Content-Length: ";
    head += std::to_string(request.body.size());
    head += "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

// Connects to 127.0.0.1:port before the deadline. 0 on success, else errno (ETIMEDOUT included).
int connect_loopback(int fd, unsigned short port, Clock::time_point deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  int error = 0;
  if (!wait_for(fd, POLLOUT, deadline, error)) return error;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Writes the head and the body. 0 on success, else errno (ETIMEDOUT included).
int send_all(int fd, const std::string& head, const std::string& body,
             Clock::time_point deadline) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  std::size_t first = 0;
  while (first < 2) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr message{};
    message.msg_iov = &parts[first];
    message.msg_iovlen = 2 - first;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      int error = 0;
      if (!wait_for(fd, POLLOUT, deadline, error)) return error;
      continue;
    }
    auto sent = static_cast<std::size_t>(n);
    while (sent > 0 && first < 2) {
      std::size_t step = std::min(sent, parts[first].iov_len);
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + step;
      parts[first].iov_len -= step;
      sent -= step;
      if (parts[first].iov_len == 0) ++first;
    }
  }
  return 0;
}

Exchange run(unsigned short port, const Request& request) {
  Exchange result;
  if (std::string detail = invalid_request_detail(request); !detail.empty()) {
    result.outcome = Outcome::InvalidRequest;
    result.detail = std::move(detail);
    return result;
  }
  const Clock::time_point deadline = Clock::now() + request.timeout;

  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    result.outcome = Outcome::ConnectFailed;
    result.detail = errno_text(errno);
    return result;
  }
  int one = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  if (int error = connect_loopback(socket.get(), port, deadline); error != 0) {
    result.outcome = error == ETIMEDOUT ? Outcome::TimedOutBeforeHeader : Outcome::ConnectFailed;
    result.detail = errno_text(error);
    return result;
  }
  if (int error = send_all(socket.get(), request_head(port, request), request.body, deadline);
      error != 0) {
    result.outcome = error == ETIMEDOUT ? Outcome::TimedOutBeforeHeader : Outcome::ConnectionLost;
    result.detail = errno_text(error);
    return result;
  }

  beast::flat_buffer buffer;
  std::optional<Parser> parser;
  // Interim replies (1xx but 101) come before the answer and are skipped, within the deadline.
  for (;;) {
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    parser->body_limit(request.body_limit);
    ReadResult head = parse_until(socket.get(), *parser, buffer, deadline, true);
    if (head.end == ReadEnd::OverLimit) {
      // A Content-Length over the limit is refused while the header is read.
      result.outcome = Outcome::BodyIncomplete;
      result.response.status = static_cast<int>(parser->get().result_int());
      result.detail = std::move(head.detail);
      return result;
    }
    if (head.end != ReadEnd::Done) {
      result.outcome = head.end == ReadEnd::TimedOut ? Outcome::TimedOutBeforeHeader
                       : head.end == ReadEnd::Lost   ? Outcome::ConnectionLost
                                                     : Outcome::ProtocolError;
      result.detail = std::move(head.detail);
      return result;
    }
    unsigned status = parser->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
  }
  {
    const auto& header = parser->get();
    result.response.status = static_cast<int>(header.result_int());
    for (const auto& field : header) {
      result.response.headers.emplace_back(std::string(field.name_string()),
                                           std::string(field.value()));
    }
  }
  parser->eager(true);
  ReadResult body = parse_until(socket.get(), *parser, buffer, deadline, false);
  if (body.end != ReadEnd::Done) {
    result.outcome =
        body.end == ReadEnd::LineTooLong ? Outcome::ProtocolError : Outcome::BodyIncomplete;
    result.detail = std::move(body.detail);
    return result;
  }
  result.outcome = Outcome::Ok;
  result.response.body = parser->release().body();
  return result;
}

}  // namespace

bool is_valid_header_value(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  if (!value.empty()) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(value.front()) || blank(value.back())) return false;
  }
  return true;
}

Exchange exchange(unsigned short port, const Request& request) {
  try {
    return run(port, request);
  } catch (const std::exception& error) {
    Exchange result;
    result.outcome = Outcome::ProtocolError;
    result.detail = error.what();
    return result;
  } catch (...) {
    Exchange result;
    result.outcome = Outcome::ProtocolError;
    result.detail = "unexpected failure";
    return result;
  }
}

}  // namespace tw::http
