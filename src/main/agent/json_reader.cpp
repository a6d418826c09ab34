#include "agent/json_reader.h"

#include <string>

#include "common/json_limits.h"

namespace tw {
namespace {

using nlohmann::json;

// Only the error matters here; the value is read again by the ordinary parser.
class ErrorRecorder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    message = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto end = message.find("] "); message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return false;
  }

  std::string message;
};

}  // namespace

Result<json> read_json_value(std::string_view text) {
  // The library would skip a byte-order mark; only white space may surround the value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return fail("parse error at line 1, column 1: syntax error while parsing value - byte-order "
                "mark before the value");
  }
  if (auto refused = json_limits::refusal(text)) return fail("parse error: " + *refused);
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) return value;
  ErrorRecorder recorder;
  json::sax_parse(text.begin(), text.end(), &recorder, json::input_format_t::json, true);
  return fail(recorder.message.empty() ? "invalid JSON" : recorder.message);
}

}  // namespace tw
