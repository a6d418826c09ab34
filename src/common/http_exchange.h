#pragma once
// One HTTP/1.1 request to a loopback port, with one overall deadline. No proxy, no redirects,
// no TLS: both programs only ever talk to the agent on 127.0.0.1.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tw::http {

struct Request {
  std::string method;                                       // "GET", "POST", ...
  std::string target;                                       // origin-form, e.g. "/api/state"
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;                                         // sent with Content-Length when not empty or when method is not GET
  std::chrono::milliseconds timeout{5000};                  // for the whole exchange
  std::size_t body_limit = 10 * 1024 * 1024;                // larger bodies count as cut off
};
// The exchange itself sends "Host: 127.0.0.1:{port}", "Connection: close" and Content-Length;
// `headers` should not repeat them.

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// How an exchange ended. The split between the two time-outs lets callers tell
// "no answer in time" from "answer started, body cut off".
enum class Outcome {
  Ok,               // full response read (any status, 4xx and 5xx included)
  ConnectFailed,    // nothing listening / refused
  ConnectionLost,   // connected, then reset or closed before the status line and headers
  TimedOutBeforeHeader,  // deadline passed before the status line and headers were read
  BodyIncomplete,   // header read, then the body was cut off, over the limit or timed out
  ProtocolError,    // the peer sent something that is not HTTP/1.1
  InvalidRequest,   // the request itself could not be sent (bad header value, ...); nothing sent
};

struct Exchange {
  Outcome outcome = Outcome::ConnectFailed;
  Response response;   // status and headers valid from BodyIncomplete on; body only when Ok
  std::string detail;  // a short technical description of a failure, for messages
};

// Sends `request` to 127.0.0.1:`port` and reads the reply. Redirects are answers like any other:
// never followed. Never throws.
Exchange exchange(unsigned short port, const Request& request);

// True when `value` may be sent as a header value as it is: no control character (tab aside),
// no line break, no NUL and no white space at either end.
bool is_valid_header_value(const std::string& value);

}  // namespace tw::http
