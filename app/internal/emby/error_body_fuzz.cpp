// A refused request's body is whatever the server or a proxy in front of it sends;
// what is kept of it is shown to the user, so it stays short and, when the body
// is text, stays text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/emby/api_error.h"
#include "framework/base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is the content type, the rest the body.
  size_t nl = in.find('\n');
  std::string_view type = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? in : in.substr(nl + 1);
  const bool text = vesk::ValidUTF8(body);
  for (int status : {404, 500, 599}) {
    std::string message = orvan::emby::sanitizeHTTPErrorBody(type, status, body);
    if (message.size() > 300) std::abort();
    if (text && !vesk::ValidUTF8(message)) std::abort();
  }
  std::string title = orvan::emby::extractHTMLTitle(body);
  if (title.size() > 103) std::abort();
  if (text && !vesk::ValidUTF8(title)) std::abort();
  return 0;
}
