/*
 * Rewrites message text for two test locales. KindOf classifies a locale and remembers the answer
 * per thread, and pseudoFor turns the kind into a fresh object. That object takes literals and
 * argument values piece by piece, then the joined message through wrap. The order matters for
 * Accents, whose wrap sizes its padding from the literals already seen.
 */
#include "framework/i18n/pseudo.h"

#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/i18n/tags.h"
#include "framework/i18n/thread_cache.h"

namespace vesk::i18n {
namespace {

enum class Kind { kNone, kAccents, kBidi };

Kind KindOf(std::string_view locale) {
  thread_local internal::ThreadCache<Kind> local;
  if (const Kind* hit = local.Find(0, locale)) return *hit;
  std::string t = stripExtensions(Normalize(locale));
  // kNone is cached like the other kinds, so an ordinary locale also skips normalising on a hit.
  Kind k = t == "en-XA" ? Kind::kAccents : t == "ar-XB" ? Kind::kBidi : Kind::kNone;
  local.Put(0, locale, k);
  return k;
}

// Indexed by letter minus 'a', so the entries must stay in alphabetical order; kUpper works the
// same way from 'A'.
constexpr char16_t kLower[26] = {0x00E5, 0x0180, 0x00E7, 0x00F0, 0x00E9, 0x0192, 0x011D, 0x0125, 0x00EE,
                                 0x0135, 0x0137, 0x013C, 0x0271, 0x00F1, 0x00F6, 0x00FE, 0x01EB, 0x0155,
                                 0x0161, 0x0163, 0x00FB, 0x1E7D, 0x0175, 0x1E8B, 0x00FD, 0x017E};
constexpr char16_t kUpper[26] = {0x00C5, 0x0181, 0x00C7, 0x00D0, 0x00C9, 0x0191, 0x011C, 0x0124, 0x00CE,
                                 0x0134, 0x0136, 0x013B, 0x1E40, 0x00D1, 0x00D6, 0x00DE, 0x01EA, 0x0154,
                                 0x0160, 0x0162, 0x00DB, 0x1E7C, 0x0174, 0x1E8A, 0x00DD, 0x017D};
constexpr std::string_view kFiller[20] = {"one",    "two",      "three",    "four",      "five",
                                          "six",    "seven",    "eight",    "nine",      "ten",
                                          "eleven", "twelve",   "thirteen", "fourteen",  "fifteen",
                                          "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

class Accents : public PseudoMethod {
 public:
  void placeholder(std::string& out, std::string_view arg) override { out += arg; }
  void text(std::string& out, std::string_view literal) override {
    for (size_t i = 0; i < literal.size();) {
      int width = 1;
      unsigned char c = static_cast<unsigned char>(literal[i]);
      if (c < 0x80) {
        if (c >= 'a' && c <= 'z') AppendUTF8(out, kLower[c - 'a']);
        else if (c >= 'A' && c <= 'Z') AppendUTF8(out, kUpper[c - 'A']);
        else out.push_back(static_cast<char>(c));
      } else {
        // Only the width is wanted here: the character's bytes are copied unchanged, and length_
        // grows by one per character, not per byte.
        DecodeUTF8(literal, i, &width);
        out.append(literal.substr(i, static_cast<size_t>(width)));
      }
      i += static_cast<size_t>(width);
      ++length_;
    }
  }
  std::string wrap(std::string formatted) override {
    std::string r = "[";
    r += formatted;
    // Two fifths of the literal length, rounded up; argument text does not count. For 11
    // characters the target is (22 + 4) / 5 = 5, so " one" (4) is not enough and " two" brings the
    // padding to 8. With no literal text the target is 0 and only the brackets are added.
    int64_t target = (2 * length_ + 4) / 5;
    int64_t written = 0;
    for (size_t w = 0; written < target; w = (w + 1) % 20) {
      r.push_back(' ');
      r += kFiller[w];
      written += static_cast<int64_t>(kFiller[w].size()) + 1;
    }
    r.push_back(']');
    return r;
  }

 private:
  int64_t length_ = 0;
};

class Bidi : public PseudoMethod {
 public:
  // The value gets marks on both sides but no override, so its own characters keep their natural
  // order.
  void placeholder(std::string& out, std::string_view arg) override {
    out += "\u200F";
    out += arg;
    out += "\u200F";
  }
  void text(std::string& out, std::string_view literal) override {
    // Start of the current word, or npos between words. In "ab cd" the space at 2 flushes "ab" and
    // is copied as it is, and "cd" starts at 3.
    size_t run = std::string_view::npos;
    for (size_t i = 0; i < literal.size();) {
      int width = 1;
      int cp = DecodeUTF8(literal, i, &width);
      bool space = IsSpaceRune(cp);
      if (!space && run == std::string_view::npos) run = i;
      if (space && run != std::string_view::npos) {
        Word(out, literal.substr(run, i - run));
        run = std::string_view::npos;
      }
      if (space) out.append(literal.substr(i, static_cast<size_t>(width)));
      i += static_cast<size_t>(width);
    }
    // A word that reaches the end of the literal has no space after it to flush it.
    if (run != std::string_view::npos) Word(out, literal.substr(run));
  }
  std::string wrap(std::string formatted) override { return formatted; }

 private:
  static void Word(std::string& out, std::string_view w) {
    out += "\u200F\u202E";
    out += w;
    // U+202C closes the override opened by U+202E; without it the forced direction would spill
    // into the text that follows.
    out += "\u202C\u200F";
  }
};

}  // namespace

bool IsPseudo(std::string_view locale) { return KindOf(locale) != Kind::kNone; }

// Each call needs its own object because Accents accumulates a length.
std::unique_ptr<PseudoMethod> pseudoFor(std::string_view locale) {
  switch (KindOf(locale)) {
    case Kind::kAccents: return std::make_unique<Accents>();
    case Kind::kBidi: return std::make_unique<Bidi>();
    case Kind::kNone: break;
  }
  return nullptr;
}

}  // namespace vesk::i18n
