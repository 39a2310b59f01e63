// Text and span bytes of a request come from outside (server metadata, the UI's
// span encoding); laying any of them out, and asking the layout for carets and
// selections, must stay inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::text;
  // One System serves all inputs of the process, so state it keeps carries over from one input to
  // the next.
  static System sys([] { return std::make_unique<stubEngine>(); });
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  // The first byte asks for the text length and the rest becomes span bytes: with 8 bytes left, a
  // first byte of 200 is capped to 8 and leaves no spans.
  const size_t cut = std::min<size_t>(data[0], bytes.size());
  Params p;
  p.Text = bytes.substr(0, cut);
  p.Spans = bytes.substr(cut);
  // One byte drives four settings, so they vary together: 0x83 gives Width 3, MaxLines 2, Indent 3
  // and Align 131 % 5 = 1.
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
  l->EnablePaddedCarets();
  // The outer two lie outside the text on purpose; for empty text the probes are -1, 0, 0, 0, 1.
  const int64_t probes[] = {-1, 0, n / 2, n, n + 1};
  for (const int64_t i : probes) {
    for (const Affinity a : {kDownstream, kUpstream}) {
      const CaretPosition p{i, a};
      l->CaretAt(p);
      for (const int dir : {-1, 1}) {
        const CaretPosition q = l->MoveCaret(p, dir);
        // An unchanged position passes even for an outside probe; one that moved must land in
        // 0..n.
        if (q != p && (q.Index < 0 || q.Index > n)) __builtin_trap();
      }
    }
    l->Caret(i);
  }
  const CaretPosition hit = l->PositionAt(static_cast<float>(data[0]), static_cast<float>(data[1]));
  if (hit.Index < 0 || hit.Index > n) __builtin_trap();
  l->AppendSelection({}, 0, n, true);
  for (const Range& r : l->SelectionRanges({0, kDownstream}, {n, kUpstream}))
    if (r.Start < 0 || r.End > n + 1 || r.Start > r.End) __builtin_trap();
  sys.EndFrame();
  return 0;
}
