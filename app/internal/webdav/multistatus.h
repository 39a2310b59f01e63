// Reading the answers of a WebDAV server: the multistatus document of PROPFIND,
// Content-Range headers and HTTP dates. Pure functions of outside data.
#ifndef APP_INTERNAL_WEBDAV_MULTISTATUS_H_
#define APP_INTERNAL_WEBDAV_MULTISTATUS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/filesource/remote_fs.h"
#include "framework/base/error.h"

namespace orvan::webdav::internal {

struct davProp {
  bool Collection = false;  // A resourcetype holding a collection element.
  std::string ContentLength;
  std::string LastModified;
};
struct davPropstat {
  std::string Status;
  davProp Prop;
};
struct davResponse {
  std::string Href;
  std::vector<davPropstat> Propstats;
};

// Elements are matched by local name in any namespace; the root's name does not
// matter. Broken XML: "webdav XML decode: %w".
vesk::Result<std::vector<davResponse>> decodeMultistatus(std::string_view body);

struct ContentRange {
  int64_t first = 0;
  int64_t total = -1;  // -1 for "*" or a bad total.
};
// "bytes 1000-4999/5000"; nullopt when it cannot be read.
std::optional<ContentRange> parseContentRange(std::string_view header);

// IMF-fixdate, the RFC 850 form or the asctime form; nullopt for anything else.
filesource::TimePoint ParseHttpDate(std::string_view text);

}  // namespace orvan::webdav::internal

#endif  // APP_INTERNAL_WEBDAV_MULTISTATUS_H_
