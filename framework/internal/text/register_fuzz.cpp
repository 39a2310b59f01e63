// Any bytes as an application font: registering them, then drawing a few of
// their glyphs in every image kind, must fail cleanly or succeed, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/internal/text/freetype_linux.h"

// fontconfig keeps per-process caches that it frees only at exit, and the
// fuzzer's leak check between inputs counts them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text;
  static std::unique_ptr<ftEngine> eng;
  // Successful registrations pile up; start over now and then.
  if (!eng || eng->registeredNames().size() > 32) {
    eng.reset();
    auto made = ftEngine::make();
    if (!made) return 0;
    eng = std::move(*made);
  }
  const std::span<const uint8_t> bytes(data, size);
  if (!eng->registerFont(bytes, size % 2 ? "Fuzzed Family" : "")) return 0;
  const auto& names = eng->registeredNames();
  Style s;
  s.Family = names.back();
  s.Size = static_cast<float>(size % 40) + 1;
  auto font = eng->font(s);
  if (!font) return 0;
  for (uint32_t id = 0; id < 4; ++id) {
    eng->glyph(*font, id, 1, 0.25f, 0, false);
    eng->glyph(*font, id, 2, 0, 0, true);
    eng->unhintedGlyph(*font, id, 1.5f, 0.5f, 0, false);
  }
  eng->releaseFonts();
  return 0;
}
