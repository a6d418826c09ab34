// The HTTP reply parser, fed as a peer would: a loopback listener answers each exchange with the
// input and closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/http_exchange.h"

namespace {

int listener = -1;
unsigned short port = 0;

std::mutex current_lock;
std::string current;

void serve_once() {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string reply;
  {
    std::lock_guard guard(current_lock);
    reply = current;
  }
  const char* data = reply.data();
  std::size_t size = reply.size();
  // Take the request (small and whole on loopback), then answer with the input.
  char buffer[4096];
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 1000) > 0) (void)::recv(fd, buffer, sizeof buffer, 0);
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  std::thread([] {
    for (;;) serve_once();
  }).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::lock_guard guard(current_lock);
    current.assign(reinterpret_cast<const char*>(data), size);
  }
  tw::http::Request request;
  request.method = "GET";
  request.target = "/api/state";
  request.timeout = std::chrono::milliseconds(500);
  request.body_limit = 64 * 1024;
  (void)tw::http::exchange(port, request);
  return 0;
}
