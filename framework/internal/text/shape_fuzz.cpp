// Any text from a server through every shaping path: mixed scripts and
// directions, controls, marks and bad bytes must shape into lines that cover
// the text, never crash, at any width, and so must the text once edited.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/internal/text/freetype_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text;
  static std::unique_ptr<ftEngine> eng = [] {
    auto made = ftEngine::make();
    return made ? std::move(*made) : nullptr;
  }();
  if (!eng || size < 2) return 0;
  // Two bytes of settings: the width, and the direction, word keeping and style.
  const float width = static_cast<float>(data[0]) * 1.5f;
  const uint8_t flags = data[1];
  std::vector<int32_t> runes;
  DecodeRunes(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), runes);
  Style s;
  s.Family = flags & 4 ? "monospace" : "";
  s.Size = flags & 8 ? 3 : 14;
  s.Lang = flags & 16 ? "ko" : "en";
  s.LetterSpacing = flags & 32 ? 1 : 0;
  s.tabStop = flags & 64 ? 7 : 0;
  std::vector<Span> spans;
  if (flags & 128 && !runes.empty()) {
    spans.resize(2);
    spans[0].End = static_cast<int64_t>(runes.size() / 2);
    spans[0].ObjectWidth = 9;
    spans[1].End = static_cast<int64_t>(runes.size()) + 5;  // Past the end on purpose.
    spans[1].Weight = 700;
  }
  eng->resetScratch();
  auto lines = eng->shape(runes, s, spans, width, flags & 1, flags & 2);
  if (!runes.empty() && (lines.empty() || lines.back().end != static_cast<int64_t>(runes.size())))
    __builtin_trap();
  // The same text with a rune taken out of its middle: reshaped from the
  // paragraph just kept, it must still cover its text.
  if (runes.size() > 1) {
    runes.erase(runes.begin() + static_cast<std::ptrdiff_t>(runes.size() / 2));
    lines = eng->shapeText(runes, s, {}, width, flags & 1, flags & 2);
    if (lines.empty() || lines.back().end != static_cast<int64_t>(runes.size())) __builtin_trap();
  }
  if (data[0] == 0) eng->endFrame();
  return 0;
}
