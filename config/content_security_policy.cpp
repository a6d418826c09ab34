#include "content_security_policy.h"

#include "embedded_data.h"

namespace tw::config {
namespace {

std::string compose(std::string_view script_extra) {
  std::string policy = "default-src 'self'; script-src 'self'";
  policy += script_extra;
  policy += "; style-src 'self'; img-src 'self' data:; connect-src ";
  policy += kBridgeSchemeSource;
  policy += ' ';
  policy += kBridgeHttpSource;
  return policy;
}

}  // namespace

std::string content_security_policy() { return compose({}); }

std::string page_content_security_policy() {
  std::string hashes;
  for (const auto& digest : embedded::script_digests()) {
    hashes += ' ';
    hashes += digest.source;
  }
  return compose(hashes);
}

}  // namespace tw::config
