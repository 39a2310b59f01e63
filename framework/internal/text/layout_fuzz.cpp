// Text and span bytes of a request come from outside (server metadata, the UI's
// span encoding); laying any of them out must stay inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text;
  static System sys([] { return std::make_unique<stubEngine>(); });
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = std::min<size_t>(data[0], bytes.size());
  Params p;
  p.Text = bytes.substr(0, cut);
  p.Spans = bytes.substr(cut);
  p.Width = static_cast<float>(data[1] & 0x3F);
  p.MaxLines = data[1] >> 6;
  p.Indent = (data[1] & 1) ? 3 : 0;
  p.Align = static_cast<Align>(data[1] % 5);
  auto l = sys.LayoutFrom(nullptr, p);
  const auto n = static_cast<int64_t>(l->Runes.size());
  for (const Line& line : l->Lines) {
    if (line.Start < 0 || line.End > n || line.Start > line.End) __builtin_trap();
    for (const Glyph& g : line.Glyphs)
      if (g.Cluster < 0 || g.Cluster > n) __builtin_trap();
  }
  sys.EndFrame();
  return 0;
}
