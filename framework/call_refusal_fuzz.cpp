// Refused call bodies come from pages the application does not trust.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = vesk::readRefusal(in);
  if (got) {
    // The key goes into the reply's JSON text as it is: it must never be able to
    // end the string early or escape from it.
    if (got->id < 0 || got->key.size() > 63) std::abort();
    if (got->key.find_first_of("\"\\") != std::string::npos) std::abort();
    if (!in.starts_with(R"({"t":"call","id":)")) std::abort();
  }
  return 0;
}
