// URLs and headers a page or the runtime hands the page glue: the server of a
// request, a permission's origin, the base of a served document, a proposed
// download path and an announced body size. None may crash, and what they
// return must come from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/internal/windows/page_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto s = requestServer(text)) {
    if (s->host.empty() || text.find(s->host) == std::string_view::npos) std::abort();
    if (s->port < 0 || s->port > 65535) std::abort();
  }
  const std::string origin = permissionOrigin(text);
  if (origin.size() > text.size()) std::abort();
  (void)servedAtBase(text);
  const std::string name = lastPathElement(text);
  if (name.find_first_of("\\/") != std::string::npos || !text.ends_with(name)) std::abort();
  vesk::platform::HeaderMap h;
  h["Content-Length"] = {std::string(text)};
  if (contentLength(h) < -1) std::abort();
  h["X"] = {std::string(text)};
  const std::string block = headerText(h);
  // Every line is one header: no value smuggles in a line of its own.
  size_t lines = 0;
  for (size_t at = 0; (at = block.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  if (lines > 2) std::abort();
  return 0;
}
