/*
 * Compares and hashes layout parameters, decodes the packed span format and resolves a span's
 * style against its base. Spans travel inside Params as a byte string, so equality and hashing
 * treat them as plain bytes, while DecodeSpansInto turns them into Span values through spanReader.
 * The hash covers fields that equality compares, though not all of them, so equal hashes still
 * need the full comparison.
 */
#include "framework/internal/text/layout.h"

#include <bit>
#include <cstring>

#include "framework/base/utf8.h"

namespace vesk::text {

bool operator==(const Style& a, const Style& b) {
  return a.Family == b.Family && a.Size == b.Size && a.Weight == b.Weight &&
         a.Italic == b.Italic && a.LineHeight == b.LineHeight &&
         a.ExactLineHeight == b.ExactLineHeight && a.LetterSpacing == b.LetterSpacing &&
         a.Features == b.Features && a.Lang == b.Lang && a.TabSize == b.TabSize &&
         a.tabStop == b.tabStop;
}

bool operator==(const Params& a, const Params& b) { return equalParams(a, b, false); }

// With |ignore_wrap| the width and the four line-breaking choices are left out. Floats compare by
// value, so a NaN makes Params unequal even to themselves.
bool equalParams(const Params& a, const Params& b, bool ignore_wrap) {
  if (!ignore_wrap && !(a.Width == b.Width && a.Justify == b.Justify &&
                        a.Balance == b.Balance && a.Pretty == b.Pretty &&
                        a.BreakAll == b.BreakAll))
    return false;
  // Cheap scalar fields first: most misses in a hash chain differ there.
  return a.MaxLines == b.MaxLines && a.Align == b.Align &&
         a.TruncateMiddle == b.TruncateMiddle && a.TruncateStart == b.TruncateStart &&
         a.NoWrap == b.NoWrap && a.RTL == b.RTL && a.KeepSpaces == b.KeepSpaces &&
         a.NoBreakWords == b.NoBreakWords && a.Indent == b.Indent && a.Style == b.Style &&
         a.Text == b.Text && a.Ellipsis == b.Ellipsis && a.Spans == b.Spans && a.After == b.After;
}

namespace {

// Reads from a borrowed view, so the bytes must outlive the reader. A failed read may already have
// moved the position, so decoding can't go on after one.
class spanReader {
 public:
  explicit spanReader(std::string_view d) : d_(d) {}

  bool more() const { return pos_ < d_.size(); }

  // Seven bits a byte, lowest group first, with the top bit marking that more follow: AC 02 is 44
  // + (2 << 7) = 300.
  bool uvarint(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos_ >= d_.size()) return false;
      const auto b = static_cast<uint8_t>(d_[pos_++]);
      // Nine bytes supply 63 bits, so the tenth may add just one more.
      if (i == 9 && b > 1) return false;
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if (b < 0x80) return true;
    }
    return false;  // An 11th byte would follow.
  }

  bool f32(float& f) {
    if (d_.size() - pos_ < 4) return false;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
      bits |= static_cast<uint32_t>(static_cast<uint8_t>(d_[pos_ + i])) << (8 * i);
    pos_ += 4;
    f = std::bit_cast<float>(bits);
    return true;
  }

  bool str(std::string& s) {
    uint64_t n = 0;
    // Comparing |n| with the bytes left avoids the sum pos_ + n, which a huge length could
    // overflow.
    if (!uvarint(n) || n > d_.size() - pos_) return false;
    s.assign(d_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  std::string_view d_;
  size_t pos_ = 0;
};

// The reads must keep the order of the format, because fields have no tags: one read too many or
// too few shifts everything after it. Optional fields are present only when their flag bit is set.
bool readSpan(spanReader& r, Span& s) {
  uint64_t end = 0, weight = 0, flags = 0;
  if (!r.uvarint(end)) return false;
  s.End = static_cast<int64_t>(end);
  if (!r.str(s.Family) || !r.f32(s.Size) || !r.uvarint(weight)) return false;
  // The lowest bit is the upright flag and the rest the weight: 801 means weight 400, upright.
  s.Weight = static_cast<int64_t>(weight >> 1);
  s.Upright = (weight & 1) != 0;
  if (!r.uvarint(flags)) return false;
  s.Italic = flags & 1;
  s.SpacingSet = flags & (1 << 2);
  s.Slice = flags & (1 << 5);
  s.OpenStart = flags & (1 << 6);
  s.OpenEnd = flags & (1 << 7);
  s.MarginLogical = flags & (1 << 9);
  if ((flags & (1 << 1)) && !r.f32(s.BaselineShift)) return false;
  if ((flags & (1 << 3)) && !r.f32(s.PaddingX)) return false;
  if ((flags & (1 << 4)) && !r.f32(s.PaddingStart)) return false;
  if ((flags & (1 << 8)) && (!r.f32(s.MarginLeft) || !r.f32(s.MarginRight))) return false;
  if (!r.f32(s.LetterSpacing) || !r.str(s.Features)) return false;
  if (!r.f32(s.ObjectWidth) || !r.f32(s.ObjectHeight)) return false;
  // NaN counts as "not 0" here, so it carries a descent.
  if (!(s.ObjectWidth == 0) && !r.f32(s.ObjectDescent)) return false;
  return r.str(s.Lang);
}

// Adding 0 turns -0 into +0. The two compare equal, so they must also hash the same.
uint64_t floatBits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }

constexpr uint64_t kPrime = 0x100000001b3ULL;

}  // namespace

void DecodeSpansInto(std::string_view data, std::vector<Span>& out) {
  out.clear();
  spanReader r(data);
  // A malformed span ends the decoding, and the complete spans before it are kept.
  while (r.more()) {
    Span s;
    if (!readSpan(r, s)) return;
    out.push_back(std::move(s));
  }
}

std::vector<Span> DecodeSpans(std::string_view data) {
  std::vector<Span> out;
  DecodeSpansInto(data, out);
  return out;
}

// Zero sizes and weights and empty strings mean "inherit", and italic wins if upright is set too.
Style Span::style(const Style& base) const {
  Style s = base;
  if (!Family.empty()) s.Family = Family;
  if (Size > 0) s.Size = Size;
  if (Weight > 0) s.Weight = Weight;
  if (Italic) {
    s.Italic = true;
  } else if (Upright) {
    s.Italic = false;
  }
  // A spacing of 0 normally inherits; SpacingSet lets a span ask for exactly 0.
  if (!(LetterSpacing == 0) || SpacingSet) s.LetterSpacing = LetterSpacing;
  if (!Features.empty()) s.Features = Features;
  if (!Lang.empty()) s.Lang = Lang;
  return s;
}

uint64_t hashStr(uint64_t x, std::string_view s) {
  // Mixing in the length first makes the boundary count when strings are chained, so "ab" then "c"
  // differs from "a" then "bc".
  x ^= static_cast<uint64_t>(s.size()) * 0x9E3779B97F4A7C15ULL;
  for (unsigned char b : s) x = (x ^ b) * kPrime;
  return x;
}

uint64_t hashParams(const Params& p) { return hashParams(p, hashText(p)); }

uint64_t hashText(const Params& p) { return hashStr(0xcbf29ce484222325ULL, p.Text); }

// |text_hash| must come from hashText on the same text, or the result won't match the one-argument
// form. Width and the wrap flags are mixed in, so Params that are equal only under |ignore_wrap|
// can hash differently.
uint64_t hashParams(const Params& p, uint64_t text_hash) {
  uint64_t h = text_hash;
  h = ((h ^ (floatBits(p.Style.Size) | (floatBits(p.Width) << 32))) * kPrime) ^
      (static_cast<uint64_t>(p.MaxLines) << 16) ^ static_cast<uint64_t>(p.Style.Weight) ^
      (static_cast<uint64_t>(p.Align) << 32);
  h *= kPrime;
  const bool flags[] = {p.Style.Italic, p.NoWrap,         p.RTL,           p.KeepSpaces,
                        p.NoBreakWords, p.Justify,        p.Balance,       p.Pretty,
                        p.TruncateMiddle, p.TruncateStart, p.BreakAll};
  uint64_t m = 0;
  for (size_t i = 0; i < std::size(flags); ++i)
    if (flags[i]) m |= uint64_t{1} << i;
  h = (h ^ m) * kPrime;
  // These four are usually worth skipping together when zero; equal Params take the same branch,
  // so their hashes still agree.
  if (!(p.Style.LineHeight == 0) || !(p.Style.LetterSpacing == 0) ||
      !(p.Style.TabSize == 0) || !(p.Indent == 0)) {
    h = (h ^ (floatBits(p.Style.LineHeight) | (floatBits(p.Style.LetterSpacing) << 32))) *
        kPrime;
    h = (h ^ (floatBits(p.Style.TabSize) | (floatBits(p.Indent) << 32))) * kPrime;
  }
  for (const std::string* s : {&p.Style.Family, &p.Ellipsis, &p.Style.Features,
                               &p.Style.Lang, &p.Spans, &p.After})
    if (!s->empty()) h = hashStr(h, *s);
  // Empty strings were skipped, so the same value in a different field can collide; operator==
  // tells such Params apart.
  return h;
}

void DecodeRunes(std::string_view s, std::vector<int32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    int width = 1;
    const int cp = DecodeUTF8(s, i, &width);
    // A negative result from the decoder becomes U+FFFD, so bad bytes still take a place in the
    // rune list.
    out.push_back(cp < 0 ? 0xFFFD : cp);
    i += static_cast<size_t>(width);
  }
}

}  // namespace vesk::text
