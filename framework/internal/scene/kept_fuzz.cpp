// The painter's kept-run declarations come from widget code that may be wrong in
// any way; the display list must check them rather than trust them. Builds two
// small scenes from the bytes (few distinct values, so equal ops are common, and
// indexes that may point anywhere), declares runs, and checks that what KeepSame
// keeps is a valid run list for both scenes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/internal/scene/scene.h"

namespace {

using vesk::scene::EffectOp;
using vesk::scene::KeptRun;
using vesk::scene::Op;
using vesk::scene::Scene;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Mostly small numbers, negative ones included; now and then any 32-bit value.
  int32_t Index() {
    const uint8_t b = U8();
    if ((b & 0xc0) != 0xc0) return static_cast<int32_t>(b % 40) - 4;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | U8();
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Build(Bytes& in, Scene& s, const std::shared_ptr<const vesk::scene::Effect>& effect) {
  s.Reset(400, 300, {});
  for (int n = in.U8() % 4; n > 0; n--) {
    vesk::scene::WideColors w;
    w.Color[0] = in.U8() % 2;
    w.Set = 1;
    s.Wide.push_back(w);
  }
  for (int n = in.U8() % 12; n > 0; n--) {
    vesk::scene::Stop st;
    st.At = in.U8() % 3;
    s.Stops.push_back(st);
  }
  for (int n = in.U8() % 16; n > 0; n--) {
    vesk::scene::Glyph g;
    g.X = in.U8() % 3;
    g.Wide = in.U8() % 5;
    s.Glyphs.push_back(g);
  }
  for (int n = in.U8() % 4; n > 0; n--) {
    EffectOp e;
    if (in.U8() % 2) e.Effect = effect;
    e.Glyphs = {in.Index(), in.Index()};
    e.Blur = in.U8() % 2;
    s.AddEffect(e);
  }
  for (int n = in.U8() % 24; n > 0; n--) {
    Op op;
    op.Kind = in.U8() % 8;
    op.Rect.X = in.U8() % 3;
    op.Color.R = in.U8() % 2;
    op.Wide = in.U8() % 5;
    op.Start = in.Index();
    op.End = in.Index();
    op.Stops = {in.Index(), in.Index()};
    s.Ops.push_back(op);
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto effect = std::make_shared<const vesk::scene::Effect>();
  Bytes in(data, size);
  Scene prev, next;
  Build(in, prev, effect);
  Build(in, next, effect);
  prev.Frame = 1 + in.U8() % 2;
  next.Frame = prev.Frame + 1;
  next.KeptFrom = in.U8() % 3;
  for (int n = in.U8() % 8; n > 0; n--) next.Kept.push_back({in.Index(), in.Index(), in.Index()});
  const bool with_prev = in.U8() % 4 != 0;

  next.KeepSame(with_prev ? &prev : nullptr);

  // Ordered, disjoint, non-empty runs inside both op lists: exactly what the
  // validity filter keeps unchanged.
  const std::vector<KeptRun> kept = next.Kept;
  Check(with_prev || kept.empty());
  const auto valid = next.validKept(static_cast<int64_t>(prev.Ops.size()));
  Check(valid.size() == kept.size());
  for (size_t i = 0; i < kept.size(); i++) {
    Check(valid[i].At == kept[i].At && valid[i].From == kept[i].From && valid[i].N == kept[i].N);
  }
  for (const KeptRun& r : kept) {
    for (int32_t k = 0; k < r.N; k++) {
      (void)vesk::scene::sameContent(prev, r.From + k, next, r.At + k);
      const Op& op = next.Ops[static_cast<size_t>(r.At + k)];
      (void)next.GlyphsOf(op);
      (void)next.StopsOf(op);
      (void)next.EffectOf(op);
    }
  }
  return 0;
}
