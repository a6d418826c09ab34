// open_url's link rules and open_web_editor, through the recording fake shell's URL opener.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "installer/runtime_installer.h"
#include "links/cli_urls.h"
#include "links/key_pages.h"
#include "links/link_commands.h"
#include "support/fake_shell.h"
#include "support/forever.h"
#include "support/temp_home.h"

namespace tw::test {
namespace {

using nlohmann::json;

class LinkCommands : public ::testing::Test {
 protected:
  void identity(const std::string& text) { write_text(home.agent_dir() / "agent.json", text); }

  // The command's reply: "null" when opened, else the error text.
  std::string open(const std::string& url) {
    auto reply = open_url_command(app, url);
    return reply ? reply->dump() : reply.error();
  }

  TempHome home;
  FakeShell& shell = make_forever<FakeShell>();
  SteadyClock& clock = make_forever<SteadyClock>();
  App& app = make_forever<App>(shell, clock, std::vector<std::string>{"tarnwick-tray"});
};

TEST_F(LinkCommands, AcceptedLinksAreOpenedExactlyAsGiven) {
  identity(R"({"deviceId":"Dev42","apiUrl":"https://tarnwick.dev/api"})");
  remember_cli_links("Open https://auth.example.org/approve?code=A1, then come back");
  std::vector<std::string> accepted = {
      "https://auth.example.org/approve?code=A1,",  // printed, trailing comma and all
      "https://auth.example.org/approve?code=A1,",  // and again
      std::string(kKeyPageUrls[0]),
      std::string(kKeyPageUrls[1]),
      std::string(kKeyPageUrls[2]),
      std::string(kKeyPageUrls[3]),
      "https://tarnwick.dev/",
      "HTTPS://tarnwick.dev/anything?q=1#f",
      "https://tarnwick.dev:443/x",
      "https://3000-dev42.preview.example.com/",
      "https://8080-DEV42.Preview.Example.com:8443/p?q#f",
  };
  for (const auto& url : accepted) EXPECT_EQ(open(url), "null") << url;
  EXPECT_EQ(shell.opened_urls(), accepted);
}

TEST_F(LinkCommands, RefusedLinksAreNeverOpened) {
  identity(R"({"deviceId":"Dev42","apiUrl":"https://tarnwick.dev"})");
  remember_cli_links("https://printed.example.org/");
  std::vector<std::string> refused = {
      std::string(kKeyPageUrls[1]) + "/",
      "https://printed.example.org",  // not the printed text byte for byte
      "https://tarnwick.dev:444/",
      "http://tarnwick.dev/",
      "http://3000-dev42.preview.example.com/",
      "https://-dev42.preview.example.com/",
      "https://30a0-dev42.preview.example.com/",
      "https://3000-dev42.example/",
      "https://3000-other.preview.example.com/",
      "https://3000-dev42x.preview.example.com/",
      "file:///etc/passwd",
      "mailto:someone@tarnwick.dev",
      "data:text/html,hi",
      "javascript:alert(1)",
      "not a link",
      "",
      // The URL parser would drop these; the opener would not.
      " https://tarnwick.dev/",
      "https://tarnwick.dev/a b",
      "https://tarnwick.dev/\t",
      "https://tarn\nwick.dev/",
      "https://tarnwick.dev/\x7f",
  };
  for (const auto& url : refused) EXPECT_EQ(open(url), kLinkRefused) << url;
  EXPECT_TRUE(shell.opened_urls().empty());
}

TEST_F(LinkCommands, WithoutTheIdentityFileOnlyPrintedLinksAndKeyPagesOpen) {
  remember_cli_links("https://printed.example.org/only");
  EXPECT_EQ(open("https://printed.example.org/only"), "null");
  EXPECT_EQ(open(std::string(kKeyPageUrls[0])), "null");
  EXPECT_EQ(open("https://tarnwick.dev/"), kLinkRefused);
  EXPECT_EQ(open("https://3000-standin-device.preview.example.com/"), kLinkRefused);

  identity("not json");
  EXPECT_EQ(open("https://tarnwick.dev/"), kLinkRefused);
}

TEST_F(LinkCommands, WebEditorOpensDashboardOnTheServiceOrigin) {
  struct Case {
    const char* identity;  // nullptr: no agent.json
    std::string opened;
  };
  const std::string built_in = std::string(kServiceOrigin) + "/dashboard";
  std::vector<Case> cases = {
      {nullptr, built_in},
      {R"({"apiUrl":"https://Tarnwick.DEV:443/api/v1?x#y"})", "https://tarnwick.dev/dashboard"},
      {R"({"apiUrl":"http://127.0.0.1:8080/base"})", "http://127.0.0.1:8080/dashboard"},
      {R"({"apiUrl":"file:///srv/tarnwick"})", built_in},  // opaque origin
      {R"({"apiUrl":"mailto:x@y.z"})", built_in},
      {R"({"apiUrl":"not a url"})", built_in},
  };
  for (const auto& c : cases) {
    if (c.identity) identity(c.identity);
    auto reply = open_web_editor_command(app);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, json(nullptr));
    EXPECT_EQ(shell.opened_urls().back(), c.opened) << (c.identity ? c.identity : "none");
  }
}

TEST_F(LinkCommands, OpenerFailureIsTheErrorText) {
  shell.set_failure(FakeOp::OpenUrl, "no browser here");
  EXPECT_EQ(open(std::string(kKeyPageUrls[0])), "no browser here");
  auto reply = open_web_editor_command(app);
  EXPECT_EQ(reply.error(), "no browser here");
}

// The key pages are the page's provider links too; the page's list lives in ui/app.js.
TEST(KeyPages, SameLinksAsThePagesProviderList) {
  auto app_js = read_text(std::string(TARNWICK_SOURCE_DIR) + "/ui/app.js");
  ASSERT_TRUE(app_js);
  auto at = app_js->find("DEFAULT_AI_PROVIDERS");
  if (at == std::string::npos) GTEST_SKIP() << "the page has no provider list yet";
  std::set<std::string> page;
  std::regex key_url(R"re(keyUrl['"]?\s*:\s*(['"`])([^'"`]*)\1)re");
  for (std::sregex_iterator it(app_js->begin() + static_cast<long>(at), app_js->end(), key_url),
       end;
       it != end; ++it)
    page.insert((*it)[2].str());
  EXPECT_EQ(page, std::set<std::string>(kKeyPageUrls.begin(), kKeyPageUrls.end()));
}

}  // namespace
}  // namespace tw::test
