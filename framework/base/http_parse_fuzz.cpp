// Feeds a server's reply head, split into lines as the transport hands them
// over, to the HTTP client's parsers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/base/http_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  vesk::internal::ResponseHead head;
  while (!in.empty()) {
    size_t end = in.find('\n');
    end = end == std::string_view::npos ? in.size() : end + 1;
    head.Line(in.substr(0, end));
    in.remove_prefix(end);
  }
  (void)vesk::internal::ParseContentLength(head.headers().Get("Content-Length"));
  for (const auto& f : head.headers().Fields()) (void)vesk::internal::ParseContentLength(f.value);
  return 0;
}
