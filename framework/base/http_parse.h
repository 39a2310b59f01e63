// The HTTP client's parsing of what a server sends back: the status line, the
// header lines (obsolete folding included) and Content-Length. Pure functions of
// their input, so they can be tested and fuzzed without a connection.
#ifndef FRAMEWORK_BASE_HTTP_PARSE_H_
#define FRAMEWORK_BASE_HTTP_PARSE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/http.h"

namespace vesk::internal {

// Optional white space around a header value, and the line's own ending.
std::string_view TrimHeaderSpace(std::string_view s);

// A Content-Length value: its byte count, or -1 when it is no plain decimal
// number or too large to be one.
int64_t ParseContentLength(std::string_view value);

// Collects the head of one response from its lines as the transport hands them
// over (each may end in CR LF). Interim 1xx heads are replaced by the next.
class ResponseHead {
 public:
  // Takes one line; after a malformed status line the head is rejected and
  // further lines are ignored.
  void Line(std::string_view line);

  bool done() const { return done_; }
  // The status line whose code is not three digits, when one came.
  const std::optional<std::string>& bad_status_line() const { return bad_status_line_; }
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  Headers& headers() { return headers_; }
  const Headers& headers() const { return headers_; }

 private:
  int status_ = 0;
  std::string reason_;
  Headers headers_;
  bool done_ = false;
  std::optional<std::string> bad_status_line_;
};

}  // namespace vesk::internal

#endif  // FRAMEWORK_BASE_HTTP_PARSE_H_
