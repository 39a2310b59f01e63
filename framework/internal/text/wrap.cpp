/*
 * Classifies a token as plain by trimming punctuation from both ends and testing the rest by ICU
 * character category, and compares two line breakings by walking their lines, runs and glyphs in
 * step. Both checks return at the first thing that does not fit.
 */
#include "framework/internal/text/wrap.h"

#include <cmath>

#include <unicode/uchar.h>

namespace vesk::text {

namespace {

bool isOpening(int32_t r) {
  return r == '(' || r == '[' || r == '{' || r == '"' || r == '\'';
}

bool isClosing(int32_t r) {
  switch (r) {
    case '.': case ',': case ';': case ':': case '!': case '?':
    case ')': case ']': case '}': case '"': case '\'':
      return true;
    default:
      return false;
  }
}

// A NaN makes the comparison false, so a glyph with such a position does not even equal itself.
bool near(float a, float b) {
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 0.001;
}

}  // namespace

bool plainWord(std::span<const int32_t> token) {
  size_t a = 0;
  size_t b = token.size();
  while (a < b && isOpening(token[a])) a++;
  while (b > a && isClosing(token[b - 1])) b--;
  // Reached by an empty token and by one of punctuation alone, such as "...", where trimming
  // leaves nothing.
  if (a == b) return false;
  for (size_t i = a; i < b; ++i) {
    const int32_t r = token[i];
    // Only the ends were trimmed, so the comma in "1,000" still fails here, while the apostrophe
    // in "don't" passes.
    if (r != '\'' && (U_GET_GC_MASK(r) & U_GC_L_MASK) == 0 &&
        u_charType(r) != U_DECIMAL_DIGIT_NUMBER)
      return false;
  }
  return true;
}

bool sameLines(std::span<const shapedLine> a, std::span<const shapedLine> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const shapedLine& x = a[i];
    const shapedLine& y = b[i];
    // The run counts are compared first, so testing one side for emptiness covers both.
    if (x.start != y.start || x.end != y.end || x.runs.size() != y.runs.size() ||
        x.runs.empty())
      return false;
    for (size_t k = 0; k < x.runs.size(); ++k) {
      const shapedRun& r = x.runs[k];
      const shapedRun& s = y.runs[k];
      if (r.font != s.font || r.start != s.start || r.end != s.end ||
          r.glyphs.size() != s.glyphs.size())
        return false;
      for (size_t g = 0; g < r.glyphs.size(); ++g) {
        const Glyph& p = r.glyphs[g];
        const Glyph& q = s.glyphs[g];
        if (p.ID != q.ID || p.Font != q.Font || p.Cluster != q.Cluster || p.RTL != q.RTL ||
            p.Y != q.Y || !near(p.X, q.X) || !near(p.Advance, q.Advance))
          return false;
      }
    }
  }
  return true;
}

}  // namespace vesk::text
