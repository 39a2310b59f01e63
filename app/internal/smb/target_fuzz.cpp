// SMB addresses come from the settings file, the sign-in page and discovery.
// Whatever the text, a target that is accepted names a host and a share the C
// library reads as given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/smb/smb.h"
#include "framework/base/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto t = orvan::smb::ParseTarget(in, "", "");
  if (!t) {
    (void)t.error().Message();
    return 0;
  }
  if (t->Host.empty() || !vesk::ParseInt<uint16_t>(t->Port)) std::abort();
  if (t->Share.find('/') != std::string::npos) std::abort();
  if (t->Subpath.starts_with('/') || t->Subpath.ends_with('/')) std::abort();
  // The library takes C strings: a NUL would cut the name it is handed.
  for (const std::string* s : {&t->Host, &t->Share, &t->Subpath})
    if (s->find('\0') != std::string::npos) std::abort();
  return 0;
}
