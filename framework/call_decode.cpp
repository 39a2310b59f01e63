// The call record is read by hand: its arguments stay JSON texts until each is
// decoded for its parameter, so a call never builds a document tree of its
// whole body. The scan still checks the whole body's syntax and refuses a
// member name repeated in any object.
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/base/quote.h"
#include "framework/base/utf8.h"
#include "framework/services.h"

namespace vesk {
namespace {

// Bounds the recursion of value(), which uses stack for each level. Depth 512 itself passes; an
// argument starts at 2, so it may nest 511 arrays.
constexpr int kMaxDepth = 512;

// A forward cursor over text that it does not own, so the text must outlive it. Methods that fail
// leave the position wherever they stopped; callers give up at the first error instead of
// resuming.
class scanner {
 public:
  explicit scanner(std::string_view s) : s_(s) {}

  size_t pos() const { return i_; }
  bool atEnd() {
    ws();
    return i_ == s_.size();
  }
  // Moves past blanks but not past the byte it returns, so pos() afterwards is the start of the
  // next token. '\0' stands for the end, yet a NUL byte in the body looks the same; only atEnd()
  // tells them apart.
  char peek() {
    ws();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  std::string_view slice(size_t from) const { return s_.substr(from, i_ - from); }

  // The kind of the value that starts here, in the base's words.
  std::string_view kind() {
    // Judges by the first byte alone. Stray bytes and the end of the text also come out as
    // "number", and number() then refuses them.
    switch (peek()) {
      case '"': return "text";
      case '{': return "object";
      case '[': return "array";
      case 't':
      case 'f': return "boolean";
      case 'n': return "null";
      default: return "number";
    }
  }

  // Reads a string into |out| (escapes resolved) or, with null, skips it.
  Status string(std::string* out) {
    if (!take('"')) return Failf("json: want text at byte {}", i_);
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return Ok();
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Failf("json: control character in text at byte {}", i_ - 1);
      if (c != '\\') {
        if (out) out->push_back(c);
        continue;
      }
      // A backslash as the last byte leaves the loop for the unterminated error below.
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          ASSIGN_OR_RETURN(char32_t cp, hex4());
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_).starts_with("\\u")) {
            size_t keep = i_;
            i_ += 2;
            ASSIGN_OR_RETURN(char32_t low, hex4());
            if (low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = keep;
            }
          }
          // A lone surrogate becomes U+FFFD, like invalid UTF-8.
          if (out) AppendUTF8(*out, cp);
          // Goes on with the loop, past the push of |plain|, which is still 0 here.
          continue;
        }
        default:
          return Failf("json: invalid escape at byte {}", i_ - 1);
      }
      if (out) out->push_back(plain);
    }
    return Failf("json: unterminated text");
  }

  // Skips one value, checking its syntax and its objects' member names.
  Status value(int depth) {
    if (depth > kMaxDepth) return Failf("json: nested too deeply");
    switch (peek()) {
      case '"':
        return string(nullptr);
      case '{': {
        ++i_;
        // A set, not a list: a page may send an object of a million members.
        std::unordered_set<std::string> names;
        // The empty object is accepted only here, before the loop. After a comma string() must
        // find a quote, so {"a":1,} fails.
        if (take('}')) return Ok();
        do {
          std::string name;
          RETURN_IF_ERROR(string(&name));
          if (names.contains(name)) return Failf("json: repeated member name {}", Quote(name));
          names.insert(std::move(name));
          if (!take(':')) return Failf("json: want ':' at byte {}", i_);
          RETURN_IF_ERROR(value(depth + 1));
        } while (take(','));
        if (!take('}')) return Failf("json: want ',' or '}}' at byte {}", i_);
        return Ok();
      }
      case '[': {
        ++i_;
        if (take(']')) return Ok();
        do {
          RETURN_IF_ERROR(value(depth + 1));
        } while (take(','));
        if (!take(']')) return Failf("json: want ',' or ']' at byte {}", i_);
        return Ok();
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      // Whatever starts no other value lands here, including the end of the text and the ']' in
      // [1,]; number() reports it as an invalid value.
      default: {
        Result<bool> n = number();
        if (!n) return Fail(n.error());
        return Ok();
      }
    }
  }

  // Skips a number; true when it is an integer (no fraction, no exponent).
  Result<bool> number() {
    ws();
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isDigit(s_[i_])) return Failf("json: invalid value at byte {}", start);
    // A leading zero ends the integer part. For 01 the scan succeeds after the 0, and the caller
    // then fails on the 1, where it wants a comma or a closing bracket.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    bool integer = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integer = false;
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return Failf("json: invalid number at byte {}", start);
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return Failf("json: invalid number at byte {}", start);
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    return integer;
  }

  // Matches a prefix only: for "nullx" the x stays unread, and the caller's next check refuses it.
  Status literal(std::string_view word) {
    ws();
    if (!s_.substr(i_).starts_with(word)) return Failf("json: invalid value at byte {}", i_);
    i_ += word.size();
    return Ok();
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Expects the cursor just past the 'u' and reads exactly four digits, four bits each: 00e9 gives
  // 0xE9. Surrogates are returned as they are, for string() to pair.
  Result<char32_t> hex4() {
    if (i_ + 4 > s_.size()) return Failf("json: invalid \\u escape");
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') {
        cp |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        cp |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        cp |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return Failf("json: invalid \\u escape");
      }
    }
    return cp;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// null leaves |out| as it was, so the field keeps its default.
Status readInt64(scanner& sc, std::string_view key, int64_t& out) {
  if (sc.peek() == 'n') return sc.literal("null");
  std::string_view kind = sc.kind();
  if (kind != "number") return Failf("json: {}: want a 64-bit integer, got {}", key, kind);
  size_t start = sc.pos();
  ASSIGN_OR_RETURN(bool integer, sc.number());
  std::string_view digits = sc.slice(start);
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t' || digits.front() == '\n' ||
                             digits.front() == '\r'))
    digits.remove_prefix(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // from_chars would read 1.5 or 1e3 as 1 and stop there, hence the checks on |integer| and |end|.
  // 9223372036854775808 is out of range and fails through |ec|.
  if (!integer || ec != std::errc() || end != digits.data() + digits.size())
    return Failf("json: {}: want a 64-bit integer, got number", key);
  return Ok();
}

Status readText(scanner& sc, std::string_view key, std::string& out) {
  if (sc.peek() == 'n') return sc.literal("null");
  if (sc.peek() != '"') return Failf("json: {}: want text, got {}", key, sc.kind());
  // string() appends, so old contents must go first. null returns above this and keeps them.
  out.clear();
  return sc.string(&out);
}

}  // namespace

// Walks the top-level object once, in whatever order its members come, and fills |m| as it goes.
// Any error returns at once, so a half-filled message does not reach the caller.
Result<callMessage> decodeCall(std::string_view body) {
  // Declared outside the if because |body|, and through it the scanner, views this string until
  // the end. Byte positions in errors then count in the repaired text.
  std::string repaired;
  if (!ValidUTF8(body)) {
    repaired = RepairUTF8(body);
    body = repaired;
  }
  scanner sc(body);
  if (sc.peek() != '{') {
    if (sc.atEnd()) return Failf("json: empty message");
    return Failf("json: want an object, got {}", sc.kind());
  }
  sc.take('{');
  callMessage m;
  std::unordered_set<std::string> names;
  if (!sc.take('}')) {
    do {
      std::string key;
      RETURN_IF_ERROR(sc.string(&key));
      if (names.contains(key)) return Failf("json: repeated member name {}", Quote(key));
      if (!sc.take(':')) return Failf("json: want ':' at byte {}", sc.pos());
      // Keys match exactly: "ID" or "Id" is not "id".
      if (key == "id") {
        RETURN_IF_ERROR(readInt64(sc, key, m.ID));
      } else if (key == "k") {
        RETURN_IF_ERROR(readText(sc, key, m.K));
      } else if (key == "m") {
        RETURN_IF_ERROR(readText(sc, key, m.M));
      } else if (key == "a") {
        if (sc.peek() == 'n') {
          RETURN_IF_ERROR(sc.literal("null"));
        } else {
          if (sc.peek() != '[') return Failf("json: a: want a list, got {}", sc.kind());
          sc.take('[');
          if (!sc.take(']')) {
            do {
              // Skips blanks before the start is noted, so [ 7 , "x" ] yields the texts 7 and "x"
              // with no spaces around them.
              sc.peek();
              size_t start = sc.pos();
              // The message is depth 0 and the list depth 1, so an argument is 2; a member skipped
              // further down is 1.
              RETURN_IF_ERROR(sc.value(2));
              m.A.emplace_back(sc.slice(start));
            } while (sc.take(','));
            if (!sc.take(']')) return Failf("json: want ',' or ']' at byte {}", sc.pos());
          }
        }
      } else if (key == "cancel") {
        char c = sc.peek();
        if (c == 'n') {
          RETURN_IF_ERROR(sc.literal("null"));
        } else if (c == 't') {
          RETURN_IF_ERROR(sc.literal("true"));
          m.C = true;
        } else if (c == 'f') {
          RETURN_IF_ERROR(sc.literal("false"));
          m.C = false;
        } else {
          return Failf("json: cancel: want a boolean, got {}", sc.kind());
        }
      } else {
        // Unknown members are ignored, but their syntax is still checked and their names still
        // count as repeats.
        RETURN_IF_ERROR(sc.value(1));
      }
      // Must come after the branches: they compare |key| and put it in their errors, and the move
      // empties it.
      names.insert(std::move(key));
    } while (sc.take(','));
    if (!sc.take('}')) return Failf("json: want ',' or '}}' at byte {}", sc.pos());
  }
  // One message per body: {} {} is refused, while trailing blanks pass.
  if (!sc.atEnd()) return Failf("json: text after the message at byte {}", sc.pos());
  return m;
}

namespace internal {

// The integer that |raw| spells in full, or none. Blanks, a plus sign, a fraction as in 12.5 or a
// value beyond 64 bits all give none.
std::optional<int64_t> rawInteger(std::string_view raw) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || end != raw.data() + raw.size() || raw.empty()) return std::nullopt;
  // from_chars takes "01" and "-0"; JSON allows only the latter.
  std::string_view digits = raw.front() == '-' ? raw.substr(1) : raw;
  // The sign is already off: -0 leaves "0" and passes, while -01 leaves "01" and is refused.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  return v;
}

}  // namespace internal

}  // namespace vesk
