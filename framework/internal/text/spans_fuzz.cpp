// Span bytes come from the UI but are a byte format: decoding must stop cleanly
// on anything, and the decoded ends must stay inside the text once clamped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/text/layout.h"
#include "framework/internal/text/paragraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto spans = vesk::text::DecodeSpans(bytes);
  vesk::text::clampSpanEnds(spans, 64);
  int64_t prev = 0;
  for (const auto& s : spans) {
    if (s.End < prev || s.End > 64) __builtin_trap();
    prev = s.End;
  }
  return 0;
}
