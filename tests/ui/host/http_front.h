#pragma once
// The page host's HTTP front on 127.0.0.1: the embedded files, page calls, the event stream and
// the record. One request per connection.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "shell/shell.h"

namespace tw::host {

class HeadlessShell;

// Listens on an ephemeral port and serves on threads of its own; the port, or why it cannot.
Result<std::uint16_t> start_http_front(HeadlessShell& shell);

// Answers a call whose name the program does not know, as the bridge does.
void reject_not_found(shell::Reply& reply, const std::string& name);

}  // namespace tw::host
