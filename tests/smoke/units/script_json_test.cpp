// JSON written into page scripts: line and paragraph separators escaped, the text still valid.
#include <gtest/gtest.h>

#include "shell/gtk/script_json.h"

namespace tw::shell::gtk {
namespace {

TEST(ScriptJson, LineAndParagraphSeparatorsAreEscapedAndTextStaysValid) {
  nlohmann::json payload = {{"line", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xe2\x80\xa7\xff"}};
  EXPECT_EQ(script_json(payload),
            "{\"line\":\"a\\u2028b\\u2029c\xe2\x80\xa7\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace tw::shell::gtk
