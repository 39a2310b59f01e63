/*
 * Cuts source text into tokens, one per call of Next, which repeats NextOne until a token comes
 * out. NextOne skips blanks, then chooses by the first byte between line end, comment, word,
 * number, quoted literal and operator. insert_semi_ carries over from one call to the next whether
 * the last token can end a statement, and so whether a line end becomes a kSemi token. Errors go
 * to the callback and scanning continues behind them; once the source is used up, further calls
 * keep returning kEOF.
 */
#include "framework/internal/shader/scanner.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <vector>

#include "framework/internal/shaderir/constant.h"

namespace vesk::shader {

namespace {

// Bytes from 0x80 up count as letters here, and NextOne checks that they form a valid sequence.
// The unsigned parameter keeps them from comparing as negative values.
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The lookup in NextOne relies on every keyword starting with a to z and being shorter than 16
// bytes.
constexpr std::array<std::string_view, 25> kKeywords = {
    "break",  "case",    "chan",   "const",  "continue", "default", "defer",
    "else",   "fallthrough", "for", "func",  "go",       "goto",    "if",
    "import", "interface", "map",  "package", "range",   "return",  "select",
    "struct", "switch",  "type",   "var"};

// Longest operators first within each leading byte.
constexpr std::array<std::string_view, 47> kOps = {
    "<<=", ">>=", "&^=", "...", "&&", "||", "<-", "++", "--", "==", "!=", "<=", ">=", ":=",
    "+=",  "-=",  "*=",  "/=",  "%=", "&=", "|=", "^=", "<<", ">>", "&^", "+",  "-",  "*",
    "/",   "%",   "&",   "|",   "^",  "<",  ">",  "=",  "!",  "(",  ")",  "[",  "]",  "{",
    "}",   ",",   ";",   ".",   ":"};

// Length of the UTF-8 sequence at s[i], or 0 when it is invalid.
size_t Utf8Len(std::string_view s, size_t i) {
  unsigned char c = s[i];
  // The leading bits give the length: 0xC3 >> 5 is 6, so 2 bytes. A stray continuation byte such
  // as 0x80 matches no pattern and gives 0.
  size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

// src is only viewed, and token texts point into it, so the source must outlive both scanner and
// tokens.
Scanner::Scanner(std::string_view src, ErrorFn on_error) : src_(src), error_(std::move(on_error)) {}

// Call this after i_ has moved past the token; the text runs from start up to i_.
Token Scanner::Make(Tok t, size_t start) {
  return Token{t, LineTable::PosOf(int(start)), src_.substr(start, i_ - start)};
}

void Scanner::SkipSpace() {
  while (i_ < src_.size()) {
    char c = src_[i_];
    // A line end is a blank only while no semicolon is pending; otherwise it is left for NextOne
    // to turn into a token. Skipping \r makes \r\n behave like \n.
    if (c == ' ' || c == '\t' || c == '\r' || (c == '\n' && !insert_semi_)) {
      ++i_;
    } else {
      break;
    }
  }
}

void Scanner::ScanNumber() {
  // Take the longest run a number could be, then let the literal check judge it.
  auto exp_char = [](char c) { return c == 'e' || c == 'E' || c == 'p' || c == 'P'; };
  bool hex = src_.size() > i_ + 1 && src_[i_] == '0' && (src_[i_ + 1] == 'x' || src_[i_ + 1] == 'X');
  while (i_ < src_.size()) {
    char c = src_[i_];
    if (IsDigit(c) || c == '_' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // In hex, e is a digit and only p starts an exponent. So 1e+2 is one number, while 0x1e+2 is
      // 0x1e, + and 2.
      bool is_exp = hex ? (c == 'p' || c == 'P') : exp_char(c) && c != 'p' && c != 'P';
      ++i_;
      if (is_exp && i_ < src_.size() && (src_[i_] == '+' || src_[i_] == '-')) ++i_;
      if (c == '.' && i_ < src_.size() && src_[i_] == '.') {
        --i_;  // "1..": leave the dots alone
        break;
      }
    } else {
      break;
    }
  }
}

void Scanner::ScanQuoted(char quote, const char* what) {
  size_t start = i_++;
  while (true) {
    // Only a raw string may span lines. Otherwise i_ stays on the line end, which can then still
    // end the statement.
    if (i_ >= src_.size() || (quote != '`' && src_[i_] == '\n')) {
      error_(LineTable::PosOf(int(start)), fmt::format("{} literal not terminated", what));
      return;
    }
    char c = src_[i_++];
    if (c == quote) return;
    // Skips the escaped byte so that \" does not close the string. A line end is not skipped, so
    // the check above still sees it.
    if (c == '\\' && quote != '`' && i_ < src_.size() && src_[i_] != '\n') ++i_;
  }
}

Token Scanner::Next() {
  // A loop, not recursion: a megabyte of comments must not deepen the stack.
  for (;;) {
    Token t;
    if (NextOne(&t)) return t;
  }
}

// Returns true with *out filled, or false when it consumed a comment or a bad byte. Every false
// return has moved i_ forward, so the loop in Next ends.
bool Scanner::NextOne(Token* out) {
  SkipSpace();
  if (i_ >= src_.size()) {
    // The end of the source acts as a line end: a pending semicolon comes out first, and the next
    // call gives kEOF at the same position.
    if (insert_semi_) {
      insert_semi_ = false;
      *out = Token{Tok::kSemi, LineTable::PosOf(int(i_)), "\n"};
      return true;
    }
    *out = Token{Tok::kEOF, LineTable::PosOf(int(i_)), ""};
    return true;
  }
  size_t start = i_;
  unsigned char c = src_[i_];
  // SkipSpace stops at a line end only when a semicolon is pending, so no further check is needed.
  if (c == '\n') {
    insert_semi_ = false;
    ++i_;
    *out = Token{Tok::kSemi, LineTable::PosOf(int(start)), "\n"};
    return true;
  }
  if (c == '/' && i_ + 1 < src_.size() && (src_[i_ + 1] == '/' || src_[i_ + 1] == '*')) {
    if (src_[i_ + 1] == '/') {
      size_t nl = src_.find('\n', i_);
      // Stops in front of the line end, so a statement followed by a comment still gets its
      // semicolon.
      i_ = nl == std::string_view::npos ? src_.size() : nl;
      return false;
    }
    size_t close = src_.find("*/", i_ + 2);
    if (close == std::string_view::npos) {
      error_(LineTable::PosOf(int(start)), "comment not terminated");
      i_ = src_.size();
      return false;
    }
    // A block comment over several lines counts as a line end; one within a line counts as a
    // blank.
    bool has_newline = src_.substr(i_, close - i_).find('\n') != std::string_view::npos;
    i_ = close + 2;
    if (has_newline && insert_semi_) {
      insert_semi_ = false;
      *out = Token{Tok::kSemi, LineTable::PosOf(int(start)), "\n"};
      return true;
    }
    return false;
  }
  // Tokens that can end a statement set this again below. Comments have already returned, leaving
  // it as it was.
  insert_semi_ = false;
  if (IsLetter(c)) {
    while (i_ < src_.size() && (IsLetter(src_[i_]) || IsDigit(src_[i_]))) {
      if (static_cast<unsigned char>(src_[i_]) >= 0x80) {
        size_t n = Utf8Len(src_, i_);
        if (n == 0) {
          if (i_ == start) break;
          break;
        }
        i_ += n;
      } else {
        ++i_;
      }
    }
    // The very first byte was invalid. An invalid byte after a valid start, as in ab followed by
    // 0xFF, just ends the identifier and is reported by the next call.
    if (i_ == start) {
      ++i_;
      error_(LineTable::PosOf(int(start)), "invalid UTF-8 encoding");
      return false;
    }
    Token t = Make(Tok::kIdent, start);
    // Which first letters a keyword of each length has: most identifiers
    // are ruled out without a comparison.
    static const auto* const kFirstLetters = [] {
      auto* m = new std::array<uint32_t, 16>();
      for (auto k : kKeywords) (*m)[k.size()] |= 1u << (k[0] - 'a');
      return m;
    }();
    unsigned char first = static_cast<unsigned char>(t.text[0]);
    // The range checks come first because they guard the index and the shift. A one-letter name
    // finds no bits set, while foo shares length and first letter with for and is compared.
    bool may_be_keyword = t.text.size() < 16 && first >= 'a' && first <= 'z' &&
                          ((*kFirstLetters)[t.text.size()] >> (first - 'a') & 1u);
    for (auto k : kKeywords) {
      if (!may_be_keyword) break;
      if (k.size() == t.text.size() && k[0] == t.text[0] && t.text == k) {
        t.tok = Tok::kKeyword;
        insert_semi_ = k == "break" || k == "continue" || k == "fallthrough" || k == "return";
        *out = t;
        return true;
      }
    }
    insert_semi_ = true;
    *out = t;
    return true;
  }
  if (IsDigit(c) || (c == '.' && i_ + 1 < src_.size() && IsDigit(src_[i_ + 1]))) {
    ScanNumber();
    Token t = Make(Tok::kInt, start);
    std::string_view s = t.text;
    bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // The i suffix outranks a point or exponent, so 1.5i is kImag. Since e is a hex digit, 0x1e
    // stays kInt and 0x1p3 is kFloat.
    if (s.back() == 'i') t.tok = Tok::kImag;
    else if (s.find('.') != std::string_view::npos || (hex ? s.find_first_of("pP") : s.find_first_of("eE")) != std::string_view::npos)
      t.tok = Tok::kFloat;
    insert_semi_ = true;
    shaderir::LiteralKind lk = t.tok == Tok::kImag ? shaderir::LiteralKind::kImag
                               : t.tok == Tok::kFloat ? shaderir::LiteralKind::kFloat
                                                      : shaderir::LiteralKind::kInt;
    // Plain decimal digits with at most one point are always well formed;
    // only other spellings need the full literal check.
    bool plain = s.size() < 20 && s.find_first_not_of("0123456789.") == std::string_view::npos &&
                 s.find('.') == s.rfind('.') && !(s.size() > 1 && s[0] == '0' && IsDigit(s[1]) && lk == shaderir::LiteralKind::kInt);
    // An integer with a leading zero, such as 08, also takes the full check. A malformed number is
    // still returned as a token, so the parser has its operand.
    if (!plain) {
      shaderir::Const v = shaderir::Const::MakeFromLiteral(t.text, lk);
      // Too large is the compiler's to report; malformed is a syntax error.
      if (v.Kind() == shaderir::ConstKind::kUnknown && !v.IsOverflow())
        error_(t.pos, fmt::format("invalid number literal {}", t.text));
    }
    *out = t;
    return true;
  }
  if (c == '"' || c == '\'' || c == '`') {
    ScanQuoted(char(c), c == '\'' ? "rune" : "string");
    // Set even for an unterminated literal, whose token is returned too, so the parser reports no
    // second error for a lacking expression.
    insert_semi_ = true;
    *out = Make(c == '\'' ? Tok::kChar : Tok::kString, start);
    return true;
  }
  // The operators that begin with each byte, longest first, so one byte picks
  // the few candidates instead of a walk over all of them.
  static const auto* const kByFirst = [] {
    auto* t = new std::array<std::vector<std::string_view>, 256>();
    for (auto op : kOps) (*t)[static_cast<unsigned char>(op[0])].push_back(op);
    return t;
  }();
  // The lists keep the order of kOps, so &^= is tried before &^ and &. A byte that starts no
  // operator has an empty list and falls through to the error.
  for (auto op : (*kByFirst)[c]) {
    if (src_.substr(i_, op.size()) == op) {
      i_ += op.size();
      insert_semi_ = op == ")" || op == "]" || op == "}" || op == "++" || op == "--";
      if (op == ";") {
        *out = Make(Tok::kSemi, start);
        return true;
      }
      *out = Make(Tok::kOp, start);
      return true;
    }
  }
  if (c >= 0x80) {
    size_t n = Utf8Len(src_, i_);
    i_ += n ? n : 1;
    error_(LineTable::PosOf(int(start)), n ? "invalid character" : "invalid UTF-8 encoding");
  } else {
    // Stepping over the byte before returning false lets Next go on with the rest.
    ++i_;
    error_(LineTable::PosOf(int(start)),
           c == 0 ? std::string("invalid character NUL") : fmt::format("invalid character '{}'", char(c)));
  }
  return false;
}

}  // namespace vesk::shader
