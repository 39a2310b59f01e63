// Helpers of the text tests: the span byte writer the UI's encoding follows,
// and a stub engine that wraps.
#ifndef FRAMEWORK_INTERNAL_TEXT_TEXT_TESTING_H_
#define FRAMEWORK_INTERNAL_TEXT_TEXT_TESTING_H_

#include <bit>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/text/stub.h"

namespace vesk::text {

// Builds the span bytes by chained appends. Fields carry no tags, so the order of the calls is the
// format and a reader has to take them in the same order.
class spanWriter {
 public:
  spanWriter& uv(uint64_t v) {
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    while (v >= 0x80) {
      out_.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  spanWriter& f32(float f) {
    const auto b = std::bit_cast<uint32_t>(f);
    // Shifting gives the low byte first on any host: 1.0f is written as 00 00 80 3F.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(b >> (8 * i)));
    return *this;
  }
  spanWriter& str(std::string_view s) {
    uv(s.size());
    out_.append(s);
    return *this;
  }
  spanWriter& span(const Span& s) {
    // Bits 2, 8, 16 and 256 announce optional floats written further down; the others are the
    // value themselves. Italic with a PaddingStart gives 1 + 16 = 17.
    const uint64_t flags = (s.Italic ? 1 : 0) | (s.BaselineShift != 0 ? 2 : 0) |
                           (s.SpacingSet ? 4 : 0) | (s.PaddingX != 0 ? 8 : 0) |
                           (s.PaddingStart != 0 ? 16 : 0) | (s.Slice ? 32 : 0) |
                           (s.OpenStart ? 64 : 0) | (s.OpenEnd ? 128 : 0) |
                           (s.MarginLeft != 0 || s.MarginRight != 0 ? 256 : 0) |
                           (s.MarginLogical ? 512 : 0);
    uv(static_cast<uint64_t>(s.End)).str(s.Family).f32(s.Size);
    // Weight and Upright share a number: 700 upright is 1401.
    uv((static_cast<uint64_t>(s.Weight) << 1) | (s.Upright ? 1 : 0)).uv(flags);
    if (flags & 2) f32(s.BaselineShift);
    if (flags & 8) f32(s.PaddingX);
    if (flags & 16) f32(s.PaddingStart);
    // One non-zero margin is enough for both to be written.
    if (flags & 256) f32(s.MarginLeft).f32(s.MarginRight);
    f32(s.LetterSpacing).str(s.Features).f32(s.ObjectWidth).f32(s.ObjectHeight);
    // No flag covers this one; the ObjectWidth just written tells whether it follows.
    if (s.ObjectWidth != 0) f32(s.ObjectDescent);
    return str(s.Lang);
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// The stub's metrics, but lines wrap: after the last space that fits, else
// mid-word. Records the widths and styles it was asked for.
class wrapEngine : public stubEngine {
 public:
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override {
    widths.push_back(width);
    runeCounts.push_back(runes.size());
    styles.push_back(style);
    auto f = font(style);
    const float adv = f->Size * 0.5f;
    const auto n = static_cast<int64_t>(runes.size());
    int64_t per = n;
    // At least one rune a line, or the loop below would not advance. At size 20 a width of 45
    // holds 4 runes; widths of 0 or from 1e9 up mean no wrapping.
    if (width > 0 && width < 1e9f) per = std::max<int64_t>(1, static_cast<int64_t>(width / adv));
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (int64_t s = 0; s < n;) {
      int64_t e = std::min(n, s + per);
      if (e < n) {
        // Looks back for a space and breaks after it: "ab cd" with 4 to a line gives "ab " and
        // "cd". Without a space, e stays and the word is cut.
        for (int64_t k = e; k > s; --k) {
          if (runes[static_cast<size_t>(k - 1)] == ' ') {
            e = k;
            break;
          }
        }
        // Spaces at a break stay on the line they end.
        while (e < n && runes[static_cast<size_t>(e)] == ' ') e++;
      }
      ranges.emplace_back(s, e);
      s = e;
    }
    (void)spans;
    (void)no_break_words;
    auto lines = scratch_.lines.take(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const auto [s, e] = ranges[i];
      auto glyphs = scratch_.glyphs.take(static_cast<size_t>(e - s));
      for (int64_t k = s; k < e; ++k) {
        Glyph& g = glyphs[static_cast<size_t>(k - s)];
        g.Font = f.get();
        // Clusters count from the start of the text, while X starts at 0 on each line.
        g.Cluster = k;
        g.X = static_cast<float>(k - s) * adv;
        g.Advance = adv;
        g.RTL = rtl;
      }
      auto run = scratch_.runs.take(1);
      // The run shares ownership of the font, which the glyphs merely point to.
      run[0] = shapedRun{f, s, e, glyphs};
      lines[i] = shapedLine{s, e, run, 0};
    }
    return lines;
  }

  // These three grow together, one entry for each shape call.
  std::vector<float> widths;
  std::vector<size_t> runeCounts;
  std::vector<Style> styles;
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_TEXT_TESTING_H_
