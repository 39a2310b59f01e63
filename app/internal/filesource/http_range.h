// The small HTTP rules of the range proxy: reading a Range header against a
// file's size, and the Content-Type of a share path.
#ifndef APP_INTERNAL_FILESOURCE_HTTP_RANGE_H_
#define APP_INTERNAL_FILESOURCE_HTTP_RANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan::filesource::internal {

struct ByteRange {
  int64_t start = 0;
  int64_t end = 0;  // Inclusive.
  bool partial = false;
  bool ok = true;  // False: not satisfiable (416).
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One range of |header| for a file of |size| bytes. A header that is not a byte
// range is ignored (the whole file); of several ranges only the first counts.
ByteRange parseSingleRange(std::string_view header, int64_t size);

std::string contentTypeForPath(std::string_view path);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") of seconds since 1970.
std::string HttpDate(int64_t unix_seconds);
// RFC 3339 in UTC with whole seconds ("1994-11-06T08:49:37Z").
std::string Rfc3339Utc(int64_t unix_seconds);

}  // namespace orvan::filesource::internal

#endif  // APP_INTERNAL_FILESOURCE_HTTP_RANGE_H_
