// The page's content security policy: its directives in order, the digests of the three scripts.
#include <string>

#include <gtest/gtest.h>

#include "content_security_policy.h"
#include "sha256.h"
#include "support/temp_home.h"

namespace {

std::string ui_file(const std::string& name) {
  auto bytes = tw::test::read_text(std::string(TARNWICK_SOURCE_DIR) + "/ui/" + name);
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

std::string hash_source(const std::string& bytes) {
  return "'sha256-" + tw::test::base64(tw::test::sha256(bytes)) + "'";
}

TEST(ContentSecurityPolicy, FiveDirectivesInOrder) {
  tw::test::TempHome home;
  EXPECT_EQ(tw::config::content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost");
}

TEST(ContentSecurityPolicy, PageFormCarriesTheDigestsOfTheThreeScripts) {
  tw::test::TempHome home;
  // The checker itself, against the standard's example.
  ASSERT_EQ(hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");

  const std::string expected =
      "default-src 'self'; script-src 'self' " + hash_source(ui_file("app.js")) + " " +
      hash_source(ui_file("tour.js")) + " " + hash_source(ui_file("theme.js")) +
      "; style-src 'self'; img-src 'self' data:; connect-src ipc: http://ipc.localhost";
  EXPECT_EQ(tw::config::page_content_security_policy(), expected);
}

}  // namespace
