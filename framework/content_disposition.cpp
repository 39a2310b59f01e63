/*
 * Parses a header value such as "type; name=value" into a lower-case type and a parameter map, and
 * picks the file name from that map. The helpers read from the front of a string_view and remove
 * what they read, so what is left is the parser's position. Parameters are first collected, those
 * with a star apart from the plain ones, and joined only after the whole value has parsed, so
 * their order in the header does not matter. A syntax error gives no result at all, while an
 * extended value that cannot be decoded is left out.
 */
#include "framework/content_disposition.h"

#include <cstdint>
#include <vector>

#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace vesk {
namespace {

// Star, apostrophe and percent are accepted, which lets "filename*" and "UTF-8''a%20" be read as
// tokens. Controls, space and bytes from 0x7F up are not.
bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

void SkipSpace(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Returns an empty view and leaves s alone when no token starts here. The result points into the
// caller's text.
std::string_view ConsumeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  std::string_view t = s.substr(0, n);
  s.remove_prefix(n);
  return t;
}

// A token or a quoted string; none when neither is there or the quote is not
// closed.
std::optional<std::string> ConsumeValue(std::string_view& s) {
  if (s.empty()) return std::nullopt;
  if (s.front() != '"') {
    std::string_view t = ConsumeToken(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    // The character after a backslash is taken literally, so an escaped quote does not end the
    // string.
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out.push_back(c);
  }
  return std::nullopt;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  auto decoded = PathUnescape(s);
  if (!decoded) return std::nullopt;
  return *std::move(decoded);
}

// "charset'language'percent-encoded".
std::optional<std::string> DecodeExtended(std::string_view v) {
  // For "UTF-8''a%20" the quotes are at 5 and 6, the language between them is empty and ignored,
  // and "a%20" is decoded.
  size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  std::string charset = AsciiLower(v.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  return PercentDecode(v.substr(q2 + 1));
}

}  // namespace

std::optional<mediaType> parseMediaType(std::string_view value) {
  std::string_view s = value;
  SkipSpace(s);
  size_t semi = s.find(';');
  std::string_view head = TrimSpace(s.substr(0, semi));
  s = semi == std::string_view::npos ? std::string_view() : s.substr(semi);
  // "type" or "type/subtype", each a token.
  std::string_view rest = head;
  std::string_view major = ConsumeToken(rest);
  if (major.empty()) return std::nullopt;
  if (!rest.empty()) {
    if (rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    // Exactly one subtype must use up the rest, so "text/" and "text/html/x" both fail.
    if (ConsumeToken(rest).empty() || !rest.empty()) return std::nullopt;
  }
  mediaType out;
  out.type = AsciiLower(head);

  std::map<std::string, std::string> simple;
  // name -> piece key ("name*", "name*0", "name*1*") -> raw value
  std::map<std::string, std::map<std::string, std::string>> pieces;
  while (true) {
    SkipSpace(s);
    if (s.empty()) break;
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
    SkipSpace(s);
    if (s.empty()) break;  // a trailing ";" is allowed
    std::string key = AsciiLower(ConsumeToken(s));
    if (key.empty()) return std::nullopt;
    SkipSpace(s);
    if (s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
    SkipSpace(s);
    std::optional<std::string> v = ConsumeValue(s);
    if (!v) return std::nullopt;
    size_t star = key.find('*');
    if (star == std::string::npos) {
      // emplace reports false for a name already present, which rejects the whole value.
      if (!simple.emplace(key, std::move(*v)).second) return std::nullopt;
    } else {
      // "filename*0*" is filed under "filename", with the full key kept to tell the pieces apart.
      std::string base = key.substr(0, star);
      if (base.empty()) return std::nullopt;
      if (!pieces[base].emplace(key, std::move(*v)).second) return std::nullopt;
    }
  }
  // Plain values go in first so that decoded ones replace them.
  for (auto& [k, v] : simple) out.params[k] = v;
  for (auto& [base, parts] : pieces) {
    if (auto whole = parts.find(base + "*"); whole != parts.end()) {
      // If decoding fails, a plain value of the same name stays in place, and numbered pieces are
      // not tried.
      if (auto dec = DecodeExtended(whole->second)) out.params[base] = *dec;
      continue;
    }
    std::string joined;
    bool any = false;
    // Joins pieces from 0 up to the first gap, so pieces 0 and 2 yield only piece 0.
    for (int n = 0; n < 1000; ++n) {
      std::string plain = base + "*" + std::to_string(n);
      if (auto p = parts.find(plain); p != parts.end()) {
        joined += p->second;
        any = true;
        continue;
      }
      auto e = parts.find(plain + "*");
      if (e == parts.end()) break;
      // Only piece 0 carries the charset prefix; later ones are just percent-encoded.
      std::optional<std::string> dec = n == 0 ? DecodeExtended(e->second) : PercentDecode(e->second);
      if (!dec) break;
      joined += *dec;
      any = true;
    }
    // Without a usable piece 0 nothing is stored, so an empty string cannot replace a plain value.
    if (any) out.params[base] = joined;
  }
  return out;
}

std::optional<std::string> dispositionFileName(std::string_view value) {
  std::optional<mediaType> m = parseMediaType(value);
  if (!m) return std::nullopt;
  auto it = m->params.find("filename");
  if (it == m->params.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace vesk
