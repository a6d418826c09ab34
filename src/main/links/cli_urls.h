#pragma once
// CLI_URLS: the links that command lines started from the page printed. The page may later open
// exactly those links. Process-wide, behind one lock; nothing is ever removed.

#include <string>
#include <string_view>

namespace tw {

// Appends every white-space-separated token of `line` that begins with "https://" or "http://"
// (the whole token, trailing punctuation included).
void remember_cli_links(std::string_view line);

// True when some remembered link equals `url` byte for byte.
bool cli_link_printed(std::string_view url);

}  // namespace tw
