// Any WWW-Authenticate value from a page's server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/platform/web_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto got = vesk::platform::ParseAuthChallenge(in);
  // Scheme and Realm come out of the input, so either one being longer than the whole input means
  // a parsing error.
  if (got.Scheme.size() > size || got.Realm.size() > size) std::abort();
  return 0;
}
