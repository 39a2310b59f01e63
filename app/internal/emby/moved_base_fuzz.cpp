// Where a server's public-info request ended after its redirects decides where
// the client, and its token, go next. Whatever the redirects said, the base only
// moves within the server's host, and carries no query or fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/emby/client.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is the current base, the rest where the request ended.
  size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return 0;
  std::string_view current = in.substr(0, nl);
  std::string_view final_url = in.substr(nl + 1);
  const std::string moved = orvan::emby::MovedBaseURL(current, final_url);
  if (moved.empty()) return 0;
  if (moved == current || moved.ends_with('/')) std::abort();
  if (!orvan::emby::isSafeBaseURLRedirect(current, moved)) std::abort();
  auto from = vesk::Url::Parse(current);
  auto to = vesk::Url::Parse(moved);
  if (!from || !to || !vesk::EqualFoldAscii(from->Hostname(), to->Hostname())) std::abort();
  if (!to->raw_query.empty() || !to->fragment.empty() || moved.find_first_of("?#") != std::string::npos) std::abort();
  return 0;
}
