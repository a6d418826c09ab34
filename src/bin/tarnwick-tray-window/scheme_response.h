#pragma once
// Answers one custom-scheme request with a status, a body and headers. Main thread only.

#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace tw::window_program {

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish_request(WebKitURISchemeRequest* request, unsigned status, const std::string& body,
                    const std::string& content_type, const Headers& headers = {});

}  // namespace tw::window_program
