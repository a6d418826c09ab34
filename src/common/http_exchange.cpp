// The only translation unit that includes Beast: it compiles slowly, so it stays behind
// `tw::http::exchange`. Beast parses the reply; the socket is a plain non-blocking descriptor
// whose every wait is bounded by the one deadline of the exchange, so no io_context is needed.

#include "common/http_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

namespace tw::http {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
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

// A connected socket as Beast's synchronous read stream, every read bounded by the deadline.
class DeadlineSocket {
 public:
  DeadlineSocket(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    ec = {};
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
         ++it) {
      net::mutable_buffer buffer = *it;
      if (buffer.size() == 0) continue;
      for (;;) {
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
          ec = net::error::eof;
          return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          ec = beast::error_code(errno, beast::system_category());
          return 0;
        }
        int error = 0;
        if (!wait_for(fd_, POLLIN, deadline_, error)) {
          ec = error == ETIMEDOUT ? beast::error_code(beast::error::timeout)
                                  : beast::error_code(error, beast::system_category());
          return 0;
        }
      }
    }
    return 0;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // Only reads go through Beast; the request is written by `send_all`. These satisfy the concept.
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers&, beast::error_code& ec) {
    ec = net::error::operation_not_supported;
    return 0;
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers&) {
    throw beast::system_error(net::error::operation_not_supported);
  }

 private:
  int fd_;
  Clock::time_point deadline_;
};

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

bool is_timeout(const beast::error_code& ec) { return ec == beast::error::timeout; }

bool is_connection_loss(const beast::error_code& ec) {
  return ec == beast::http::error::end_of_stream || ec == beast::http::error::partial_message ||
         ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::connection_aborted || ec == net::error::broken_pipe;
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

  DeadlineSocket stream(socket.get(), deadline);
  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(request.body_limit);
  beast::error_code ec;
  beast::http::read_header(stream, buffer, parser, ec);
  if (ec == beast::http::error::body_limit) {
    // A Content-Length over the limit is refused while the header is read.
    result.outcome = Outcome::BodyIncomplete;
    result.response.status = static_cast<int>(parser.get().result_int());
    result.detail = ec.message();
    return result;
  }
  if (ec) {
    result.outcome = is_timeout(ec)            ? Outcome::TimedOutBeforeHeader
                     : is_connection_loss(ec) ? Outcome::ConnectionLost
                                              : Outcome::ProtocolError;
    result.detail = ec.message();
    return result;
  }
  {
    const auto& header = parser.get();
    result.response.status = static_cast<int>(header.result_int());
    for (const auto& field : header) {
      result.response.headers.emplace_back(std::string(field.name_string()),
                                           std::string(field.value()));
    }
  }
  if (!parser.is_done()) beast::http::read(stream, buffer, parser, ec);
  if (ec) {
    result.outcome = Outcome::BodyIncomplete;
    result.detail = ec.message();
    return result;
  }
  result.outcome = Outcome::Ok;
  result.response.body = parser.release().body();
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
