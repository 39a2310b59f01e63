// UTF-16 text from other programs: odd lengths, lone surrogates, no terminator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/internal/windows/clipboard_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = oleText(bytes);
  const std::string lf = unicodeTextFrom(bytes);
  if (lf.size() > text.size()) std::abort();
  // Decoded text is valid UTF-8 without NUL, so it survives a round trip.
  if (text.find('\0') != std::string::npos || oleText(utf16Bytes(text)) != text) std::abort();
  (void)crlfText(text);
  return 0;
}
