/*
 * Parses message text into a tree of nodes by recursive descent. parseMessage starts one parser on
 * the whole text; Body collects literal text and hands each opening brace to Argument, which calls
 * Body again for the text of every plural or select case. They all advance one shared byte
 * position. A failure is recorded once and then passed up as false through every level, so the
 * position must not be used to resume. Nodes own copies of their strings and do not refer to the
 * input.
 */
#include "framework/i18n/message.h"

#include <unicode/uchar.h>

#include <unordered_set>

#include <fmt/format.h>

#include "framework/base/quote.h"
#include "framework/base/utf8.h"

namespace vesk::i18n {

namespace {

// Bounds the recursion between Body and Argument, and with it the stack a hostile or broken
// message can use. The outermost text is depth 0, so 32 nested cases parse and a 33rd fails.
constexpr int kMaxDepth = 32;
// Fifteen digits stay below 10^15, so the offset sum in Argument cannot overflow int64_t.
constexpr size_t kMaxOffsetDigits = 15;

bool IsPatternSpace(int cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 ||
         cp == 0x2029;
}
bool IsPatternSyntax(int cp) { return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_PATTERN_SYNTAX); }

struct Failure {
  int64_t offset;
  std::string err;
};

}  // namespace

std::string SyntaxError::Error() const { return fmt::format("i18n: {} at offset {} of {}", Err, Offset, Quote(Message)); }

// The state of one parse. pos is a byte offset into s, and failure must point to a live object
// before any method that can fail is called.
struct msgParser {
  std::string_view s;
  size_t pos = 0;
  Failure* failure = nullptr;

  // Returns false so that callers can fail in one statement. The reported offset is pos at this
  // moment, so whether a caller steps over a character before or after its check decides where the
  // error points.
  bool Fail(std::string err) {
    *failure = Failure{static_cast<int64_t>(pos), std::move(err)};
    return false;
  }
  bool AtEnd() const { return pos >= s.size(); }
  int Peek(int* width) const {
    if (AtEnd()) {
      *width = 0;
      return -1;
    }
    return DecodeUTF8(s, pos, width);
  }
  void SkipSpace() {
    while (!AtEnd()) {
      int w;
      int cp = Peek(&w);
      if (!IsPatternSpace(cp)) break;
      pos += static_cast<size_t>(w);
    }
  }
  // Reads up to pattern space or syntax and may return an empty view, which callers must check. In
  // {-x} the hyphen is syntax, so the name comes back empty.
  std::string_view Word() {
    size_t start = pos;
    while (!AtEnd()) {
      int w;
      int cp = Peek(&w);
      if (IsPatternSpace(cp) || IsPatternSyntax(cp)) break;
      pos += static_cast<size_t>(w);
    }
    return s.substr(start, pos - start);
  }

  // Emits the pending literal, if there is one, so the tree holds no empty literal nodes. It must
  // run before another kind of node is appended, or the text would land after it.
  static void Flush(std::string& lit, std::vector<node>& out) {
    if (lit.empty()) return;
    node n;
    n.kind = nodeKind::kLiteral;
    n.text = std::move(lit);
    out.push_back(std::move(n));
    // A moved-from string has unspecified contents, so it is cleared before reuse.
    lit.clear();
  }

  // Stops at the end of the text or on a closing brace it does not consume, and returns true for
  // both. The caller decides which is right: a case needs the brace, the outermost text must not
  // have one.
  bool Body(int depth, bool hash_special, std::vector<node>& out) {
    if (depth > kMaxDepth) return Fail("arguments nest too deep");
    std::string lit;
    while (!AtEnd() && s[pos] != '}') {
      char c = s[pos];
      if (c == '\'') {
        Quoting(hash_special, lit);
      } else if (c == '{') {
        Flush(lit, out);
        if (!Argument(depth, out)) return false;
      } else if (c == '#' && hash_special) {
        Flush(lit, out);
        node n;
        n.kind = nodeKind::kHash;
        out.push_back(std::move(n));
        ++pos;
      } else {
        // Copying single bytes is enough, since the special characters are ASCII and never occur
        // inside a multi-byte UTF-8 sequence.
        lit.push_back(c);
        ++pos;
      }
    }
    Flush(lit, out);
    return true;
  }

  // Handles an apostrophe at pos. A doubled one gives one apostrophe, one before a special
  // character opens a quoted run, and any other is literal, as in don't. For a '{b'' c}' d the
  // result is a {b' c} d.
  void Quoting(bool hash_special, std::string& lit) {
    if (pos + 1 < s.size() && s[pos + 1] == '\'') {
      lit.push_back('\'');
      pos += 2;
      return;
    }
    if (pos + 1 < s.size() && (s[pos + 1] == '{' || s[pos + 1] == '}' || (hash_special && s[pos + 1] == '#'))) {
      ++pos;
      while (!AtEnd()) {
        if (s[pos] == '\'') {
          if (pos + 1 < s.size() && s[pos + 1] == '\'') {
            lit.push_back('\'');
            pos += 2;
            continue;
          }
          ++pos;
          return;
        }
        lit.push_back(s[pos++]);
      }
      // An unclosed run is no error here, but it has swallowed the rest of the text, so an
      // enclosing case will then be reported as unclosed.
      return;
    }
    lit.push_back('\'');
    ++pos;
  }

  // Expects a non-empty name. All digits means a number without leading zeros, so 0 and 10 pass
  // but 01 does not; otherwise the first character must be an underscore or a letter, which
  // rejects 1a.
  static bool ValidName(std::string_view name) {
    bool digits = true;
    for (char c : name)
      if (c < '0' || c > '9') digits = false;
    if (digits) return name == "0" || name[0] != '0';
    if (name[0] == '_') return true;
    int w;
    int cp = DecodeUTF8(name, 0, &w);
    return cp >= 0 && u_isalpha(cp);
  }

  // Enters with pos on the opening brace and, on success, leaves it just past the closing one. The
  // node is appended only when complete.
  bool Argument(int depth, std::vector<node>& out) {
    ++pos;  // '{'
    SkipSpace();
    std::string name(Word());
    if (name.empty()) return Fail("an argument has no name");
    if (!ValidName(name)) return Fail(fmt::format("{} is not an argument name", Quote(name)));
    SkipSpace();
    if (AtEnd()) return Fail(fmt::format("unclosed argument {{{}", name));
    node n;
    n.text = name;
    if (s[pos] == '}') {
      ++pos;
      n.kind = nodeKind::kSimple;
      out.push_back(std::move(n));
      return true;
    }
    if (s[pos] != ',') return Fail(fmt::format("expected , or }} after the argument name {}", Quote(name)));
    ++pos;
    SkipSpace();
    std::string type(Word());
    SkipSpace();
    if (type.empty()) return Fail(fmt::format("the argument {} has no type", Quote(name)));
    if (type == "number") n.kind = nodeKind::kNumber;
    else if (type == "date") n.kind = nodeKind::kDate;
    else if (type == "time") n.kind = nodeKind::kTime;
    else if (type == "plural") n.kind = nodeKind::kPlural;
    else if (type == "selectordinal") n.kind = nodeKind::kOrdinal;
    else if (type == "select") n.kind = nodeKind::kSelect;
    else
      return Fail(fmt::format("unknown argument type {} (want number, date, time, plural, selectordinal or select)",
                              Quote(type)));
    if (n.kind == nodeKind::kNumber || n.kind == nodeKind::kDate || n.kind == nodeKind::kTime) {
      if (!AtEnd() && s[pos] == ',') {
        ++pos;
        // Style stops on the closing brace without consuming it, so the check below serves
        // arguments with and without a style.
        if (!Style(&n.style)) return false;
        if (n.style.empty()) return Fail(fmt::format("the {} argument {} has an empty style", type, Quote(name)));
      }
      if (AtEnd() || s[pos] != '}') return Fail(fmt::format("unclosed argument {{{}, {}", name, type));
      ++pos;
      out.push_back(std::move(n));
      return true;
    }
    if (AtEnd() || s[pos] != ',') return Fail(fmt::format("expected , after {}", type));
    ++pos;
    SkipSpace();
    // Covers plural and selectordinal. Only these accept an offset, exact = cases and a special #.
    bool plural = n.kind != nodeKind::kSelect;
    // Matched as raw text because the colon is pattern syntax, at which Word would stop.
    if (plural && s.substr(pos, 7) == "offset:") {
      pos += 7;
      SkipSpace();
      size_t start = pos;
      while (!AtEnd() && s[pos] >= '0' && s[pos] <= '9') ++pos;
      size_t count = pos - start;
      if (count == 0 || count > kMaxOffsetDigits) return Fail("offset: needs a number");
      for (size_t i = start; i < pos; ++i) n.offset = n.offset * 10 + (s[i] - '0');
    }
    bool has_other = false;
    // The keys so far, for the repeat test: a scan of the cases for every new key made
    // a message of many cases (a translator's file) take quadratic time to load.
    std::unordered_set<std::string> keys;
    for (;;) {
      SkipSpace();
      if (AtEnd()) return Fail(fmt::format("unclosed {} argument {}", type, Quote(name)));
      if (s[pos] == '}') {
        ++pos;  // The missing case is reported after the whole argument.
        if (!has_other) return Fail(fmt::format("the {} argument {} has no other case", type, Quote(name)));
        break;
      }
      msgCase c;
      if (!plural || s[pos] != '=') {
        std::string key(Word());
        if (key.empty()) return Fail(fmt::format("expected a case of the {} argument {}", type, Quote(name)));
        if (plural && !ParsePlural(key).second)
          return Fail(fmt::format("{} is not a plural category (zero, one, two, few, many, other)", Quote(key)));
        c.key = std::move(key);
      } else {
        ++pos;
        size_t start = pos;
        while (!AtEnd() && ((s[pos] >= '0' && s[pos] <= '9') || s[pos] == '.')) ++pos;
        std::string_view num = s.substr(start, pos - start);
        auto ops = parseOperands(num);
        // Rejects .5 and 1. here whatever parseOperands makes of them, and tests ops before it is
        // dereferenced below.
        if (num.empty() || num.front() == '.' || num.back() == '.' || !ops)
          return Fail(fmt::format("={} is not a number", num));
        // Built in parts: g++ 12 misreads "=" + std::string as an overlapping copy.
        c.key.assign(1, '=');
        c.key += num;
        c.exact = *ops;
      }
      // Keys are compared as text, so =1 and =1.0 count as different cases.
      if (!keys.insert(c.key).second)
        return Fail(fmt::format("the {} argument {} has the case {} twice", type, Quote(name), c.key));
      if (c.key == "other") has_other = true;
      SkipSpace();
      if (AtEnd() || s[pos] != '{') return Fail(fmt::format("expected {{ after the case {}", c.key));
      ++pos;
      // Passing plural makes # special for this case's direct text only: a select nested in a
      // plural passes false, so # is literal there.
      if (!Body(depth + 1, plural, c.nodes)) return false;
      if (AtEnd()) return Fail(fmt::format("unclosed case {}", c.key));
      ++pos;  // '}'
      n.cases.push_back(std::move(c));
    }
    out.push_back(std::move(n));
    return true;
  }

  // Finds the brace that ends the argument, skipping balanced inner braces and anything between
  // apostrophes. The apostrophes stay in the style: 'a}b' is kept whole.
  bool Style(std::string* style) {
    size_t start = pos;
    int open = 0;
    for (;;) {
      if (AtEnd()) return Fail("unclosed style");
      char c = s[pos];
      if (c == '\'') {
        size_t close = s.find('\'', pos + 1);
        // pos still stands on the opening apostrophe, so the error points there.
        if (close == std::string_view::npos) return Fail("unclosed quote in a style");
        pos = close + 1;
        continue;
      }
      if (c == '{') ++open;
      if (c == '}') {
        if (open == 0) break;
        --open;
      }
      ++pos;
    }
    std::string_view st = s.substr(start, pos - start);
    // Trim pattern space at both ends.
    while (!st.empty()) {
      int w;
      int cp = DecodeUTF8(st, 0, &w);
      if (!IsPatternSpace(cp)) break;
      st.remove_prefix(static_cast<size_t>(w));
    }
    while (!st.empty()) {
      // Steps back over UTF-8 continuation bytes to the start of the last character, since some
      // pattern spaces, such as U+2028, take several bytes.
      size_t i = st.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(st[i]) & 0xC0) == 0x80) --i;
      int w;
      int cp = DecodeUTF8(st, i, &w);
      if (!IsPatternSpace(cp)) break;
      st = st.substr(0, i);
    }
    *style = std::string(st);
    return true;
  }
};

std::expected<Message, SyntaxError> parseMessage(std::string_view text) {
  Failure failure;
  msgParser p{text, 0, &failure};
  Message m;
  m.source_ = std::string(text);
  if (!p.Body(0, false, m.nodes_))
    return std::unexpected(SyntaxError{std::string(text), failure.offset, std::move(failure.err)});
  // Body also stops at a closing brace, and at the outermost level no argument is open for it to
  // close.
  if (!p.AtEnd()) return std::unexpected(SyntaxError{std::string(text), static_cast<int64_t>(p.pos), "unmatched }"});
  return m;
}

}  // namespace vesk::i18n
