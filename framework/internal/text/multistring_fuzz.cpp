// Language lists come from the registry and the system as NUL-separated UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/internal/text/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Odd byte counts happen: only whole units are taken, as the engine does.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  for (const auto& s : vesk::text::splitMultiString(units)) (void)vesk::text::resolveUserHanLanguage(s, {});
  return 0;
}
