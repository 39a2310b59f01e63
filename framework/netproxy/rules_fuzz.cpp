// Proxy lists and bypass lists come from the user's desktop settings; the hosts
// from any URL the program fetches. Input: list, a line feed, bypass list, a
// line feed, URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/netproxy/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::netproxy::internal;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\n');
  std::string_view list = in.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
  size_t b = rest.find('\n');
  std::string_view bypass = rest.substr(0, b);
  std::string_view target = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
  (void)WinProxy(list, "http");
  (void)ProxyURL(list);
  (void)MatchGlob(bypass, target);
  (void)IsLoopback(target);
  if (auto url = vesk::Url::Parse(target)) {
    (void)WinBypassed(bypass, url->Hostname());
    (void)WinStatic(list, bypass, *url);
  }
  return 0;
}
