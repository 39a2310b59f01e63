#include "framework/base/http_parse.h"

#include <algorithm>

#include "framework/base/numbers.h"

namespace vesk::internal {

std::string_view TrimHeaderSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

int64_t ParseContentLength(std::string_view value) {
  // Digits only: no sign, no space; beyond 2^56 it is no body we could hold.
  if (value.empty() || value.front() < '0' || value.front() > '9') return -1;
  auto n = ParseInt<int64_t>(value);
  if (!n || *n > (int64_t{1} << 56)) return -1;
  return *n;
}

void ResponseHead::Line(std::string_view line) {
  if (done_ || bad_status_line_) return;  // trailers, or a head already refused
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    headers_ = Headers();
    size_t sp = line.find(' ');
    status_ = 0;
    reason_.clear();
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      // Three digits, as the protocol has it; libcurl lets longer ones through
      // on some lines, and those must not overflow into another code. What
      // follows them is libcurl's to judge (it takes "200\tOK").
      std::string_view digits = rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size()));
      auto code = ParseInt<int>(digits);
      if (digits.size() != 3 || !code) {
        bad_status_line_ = std::string(line);
        return;
      }
      status_ = *code;
      reason_ = std::string(TrimHeaderSpace(rest.substr(3)));
    }
    if (reason_.empty()) reason_ = std::string(HttpStatusText(status_));
    return;
  }
  if (line.empty()) {
    if (status_ >= 200) done_ = true;
    return;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // An obsolete folded line continues the previous field. In place: a head
    // of many short folded lines must not cost a copy of all of it per line.
    headers_.AppendToLast(" ");
    headers_.AppendToLast(TrimHeaderSpace(line));
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // A name with white space before its colon is no field name. libcurl does not
  // take "Content-Length : 3" for the length, so neither may the caller.
  std::string_view name = line.substr(0, colon);
  if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) return;
  headers_.Add(std::string(TrimHeaderSpace(name)), std::string(TrimHeaderSpace(line.substr(colon + 1))));
}

}  // namespace vesk::internal
