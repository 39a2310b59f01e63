// Text, ranges and offsets reach the editor from other programs (clipboards,
// the input method): any bytes and any offsets must leave the caret, anchor,
// paragraphs and the input method's view of the text consistent.
#include <cmath>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/utf8.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"
#include "framework/ui/editor.h"

namespace {

struct reader {
  std::string_view in;
  uint8_t byte() {
    if (in.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(in[0]);
    in.remove_prefix(1);
    return b;
  }
  int64_t offset() { return static_cast<int64_t>(static_cast<int8_t>(byte())); }
  std::string text() {
    // The length byte is taken before the rest is measured: as two arguments
    // of one call their order would be unspecified.
    const size_t want = byte() % 8;
    const size_t k = std::min(want, in.size());
    std::string s(in.substr(0, k));
    in.remove_prefix(k);
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk::platform::TextRange;
  reader r{std::string_view(reinterpret_cast<const char*>(data), size)};
  const bool multi = r.byte() & 1;
  // A bound value is taken as it is; only what the editor inserts is
  // cleaned, so start from a value without line breaks to check that.
  std::string init = r.text();
  for (char& c : init)
    if (c == '\n' || c == '\r') c = ' ';
  auto value = vesk::reactive::NewSignal(init);
  vesk::ui::editHost host;
  int64_t now = 0;
  std::string clip = "a\r\nb";
  host.now = [&now] { return now; };
  host.readClipboard = [&clip] { return clip; };
  host.writeClipboard = [&clip](const std::string& s) { clip = s; };
  vesk::ui::textEdit ed(host, &value, nullptr, multi);
  // The stub engine lays out without system fonts: fast, and nothing outside
  // the editor (font configuration) in the way of the leak checks.
  static vesk::text::System sys([] { return std::make_unique<vesk::text::stubEngine>(); });
  ed.place.sys = &sys;
  for (int step = 0; step < 64 && !r.in.empty(); ++step) {
    now += static_cast<int64_t>(r.byte()) * 10'000'000;
    // Every argument is read into its own variable, in the order written: the
    // order in which a call's arguments are evaluated differs between
    // compilers, and an input found by the fuzzer must replay as the same
    // steps in the seed run, which is built with another one.
    switch (r.byte() % 15) {
      case 0: {
        const std::string t = r.text();
        const bool ranged = r.byte() & 1;
        const int64_t a = r.offset(), b = r.offset();
        ed.insert(t, ranged, a, b);
        break;
      }
      case 1: {
        const int64_t a = r.offset(), b = r.offset();
        ed.edit(a, b, ed.clean(r.text()), vesk::ui::editKind::plain);
        break;
      }
      case 2: {
        const int64_t a = r.offset(), c = r.offset();
        ed.select(a, c);
        break;
      }
      case 3: ed.Command(r.byte() & 1 ? "undo" : "redo", true); break;
      case 4: ed.Command(r.byte() & 1 ? "cut" : "paste", true); break;
      case 5: {
        const std::string t = r.text();
        const TextRange sel{r.offset(), r.offset()};
        ed.SetMarkedText(std::nullopt, t, sel);
        break;
      }
      case 6: {
        const TextRange range{r.offset(), r.offset()};
        const std::string t = r.text();
        const TextRange sel{r.offset(), r.offset()};
        ed.SetMarkedText(range, t, sel);
        break;
      }
      case 7: {
        std::optional<TextRange> range;
        if (r.byte() & 1) range = TextRange{r.offset(), r.offset()};
        ed.ReplaceText(range, r.text());
        break;
      }
      case 8: {
        const std::string t = r.text();
        const int64_t at = r.offset();
        const bool ranged = r.byte() & 1;
        const int64_t a = r.offset(), b = r.offset();
        ed.compose(t, at, ranged, a, b);
        break;
      }
      case 9: {
        const int64_t at = r.offset();
        const int clicks = r.byte() % 5;
        const bool shift = r.byte() & 1;
        ed.pressAt(at, clicks, shift);
        ed.dragTo(r.offset());
        break;
      }
      case 10: ed.SetTextSelection(TextRange{r.offset(), r.offset()}); break;
      case 11: ed.UnmarkText(); break;
      case 12: {
        vesk::ui::KeyEvent k;
        k.Key = r.byte() % 80;
        k.Mods = r.byte() % 16;
        if (!ed.editKey(k)) ed.unclaimedKey(k);
        break;
      }
      case 13: ed.setWidth(static_cast<float>(r.byte()) * 4 - 8); break;
      case 14: {
        // Geometry asked with the platform's offsets and points.
        auto [box, got, shown] = ed.BoundsForRange(TextRange{r.offset(), r.offset()});
        (void)shown;
        const int64_t units = ed.virtualUnits(ed.n() + vesk::rope::CountRunes(ed.composition()));
        if (got.Start > got.End || got.Start < 0 || got.End > units) __builtin_trap();
        if (!std::isfinite(box.X) || !std::isfinite(box.Y) || box.H < 0) __builtin_trap();
        auto [at, found] = ed.IndexForPoint({static_cast<float>(r.offset()) * 3, static_cast<float>(r.offset())});
        if (!found || at < 0 || at > units) __builtin_trap();
        const float x = static_cast<float>(r.offset()) * 3, y = static_cast<float>(r.offset());
        const int64_t i = ed.indexAt(x, y);
        if (i < 0 || i > ed.n()) __builtin_trap();
        break;
      }
    }
    int64_t last = -1;
    for (const auto& g : ed.ranges()) {
      if (g.Start <= last || g.Start >= g.End || g.End > ed.n()) __builtin_trap();
      last = g.End;
    }
    const int64_t n = ed.n();
    if (ed.caretAt() < 0 || ed.caretAt() > n || ed.anchorAt() < 0 || ed.anchorAt() > n) __builtin_trap();
    if (static_cast<int64_t>(ed.paragraphs().size()) != ed.count()) __builtin_trap();
    if (ed.count() != (multi ? ed.document().LineCount() : 1)) __builtin_trap();
    auto [text, actual] = ed.TextForRange(TextRange{r.offset(), r.offset()});
    if (!vesk::ValidUTF8(text) || actual.Start > actual.End || actual.Start < 0) __builtin_trap();
    if (!multi && ed.string().find('\n') != std::string::npos) __builtin_trap();
    if (ed.composition().empty() && value.Peek() != ed.string()) __builtin_trap();
  }
  return 0;
}
