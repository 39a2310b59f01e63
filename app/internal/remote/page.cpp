/*
 * Embeds the page in the binary and derives its script hashes from those same bytes, so page and
 * policy can't drift apart.
 */
#include "app/internal/remote/page.h"

#include <string>

#include "framework/base/base64.h"
#include "framework/base/sha256.h"

namespace orvan::remote {

namespace {

const unsigned char kPageBytes[] = {
#include "embedded/index_html.inc"
};

}  // namespace

// The length comes from the array, so no terminator is needed.
const std::string_view kIndexPage(reinterpret_cast<const char*>(kPageBytes), sizeof(kPageBytes));

const std::string& PageContentSecurityPolicy() {
  static const std::string policy = [] {
    std::string sources;
    std::string_view page = kIndexPage;
    // Only the bare opening tag matches; an inline script with attributes gets no hash, and the
    // browser refuses it.
    for (size_t at = page.find("<script>"); at != std::string_view::npos; at = page.find("<script>", at)) {
      at += 8;
      const size_t end = page.find("</script>", at);
      if (end == std::string_view::npos) break;
      // The browser hashes the exact text between the tags, whitespace included, so nothing may be
      // trimmed.
      const vesk::Sha256Digest d = vesk::Sha256Sum(page.substr(at, end - at));
      sources += " 'sha256-" + vesk::Base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
      at = end;
    }
    return "default-src 'none'; script-src" + sources +
           "; style-src 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
  }();
  return policy;
}

}  // namespace orvan::remote
