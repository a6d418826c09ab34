#include "links/cli_urls.h"

#include <mutex>
#include <vector>

#include "common/utf8.h"

namespace tw {
namespace {

struct CliUrls {
  std::mutex lock;
  std::vector<std::string> links;
};

CliUrls& cli_urls() {
  static auto* urls = new CliUrls;  // never freed: pump threads may outlive main
  return *urls;
}

bool starts_with_link_scheme(std::string_view token) {
  return token.starts_with("https://") || token.starts_with("http://");
}

}  // namespace

void remember_cli_links(std::string_view line) {
  std::vector<std::string> found;
  std::size_t pos = 0, token_start = 0;
  auto end_token = [&](std::size_t end) {
    std::string_view token = line.substr(token_start, end - token_start);
    if (starts_with_link_scheme(token)) found.emplace_back(token);
  };
  while (pos < line.size()) {
    utf8::Step step = utf8::next(line, pos);
    if (step.valid && utf8::is_white_space(step.code_point)) {
      end_token(pos);
      token_start = pos + step.length;
    }
    pos += step.length;
  }
  end_token(line.size());
  if (found.empty()) return;
  CliUrls& urls = cli_urls();
  std::lock_guard<std::mutex> guard(urls.lock);
  for (auto& link : found) urls.links.push_back(std::move(link));
}

bool cli_link_printed(std::string_view url) {
  CliUrls& urls = cli_urls();
  std::lock_guard<std::mutex> guard(urls.lock);
  for (const auto& link : urls.links)
    if (link == url) return true;
  return false;
}

}  // namespace tw
