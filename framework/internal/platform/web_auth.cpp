#include "framework/internal/platform/web_auth.h"

namespace vesk::platform {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Challenges are ASCII; kept free of the base's Unicode helpers so that the
// Windows glue links it alone.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (Blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (Blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

AuthChallenge ParseAuthChallenge(std::string_view challenge) {
  const std::string_view text = TrimBlanks(challenge);
  const size_t end = text.find_first_of(" \t,");
  AuthChallenge out;
  out.Scheme = AsciiLower(text.substr(0, end));
  if (end == std::string_view::npos) return out;
  bool have_realm = false;
  size_t i = end;
  while (i < text.size()) {
    while (i < text.size() && (Blank(text[i]) || text[i] == ',')) ++i;
    const size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string_view name = TrimBlanks(text.substr(i, eq - i));
    i = eq + 1;
    while (i < text.size() && Blank(text[i])) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
          if (++i == text.size()) break;
        }
        value.push_back(text[i]);
      }
      if (i < text.size()) ++i;  // the closing quote
    } else {
      const size_t stop = text.find_first_of(", \t", i);
      value = std::string(text.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i));
      i = stop == std::string_view::npos ? text.size() : stop;
    }
    if (!have_realm && EqualFoldAscii(name, "realm")) {
      out.Realm = std::move(value);
      have_realm = true;
    }
  }
  return out;
}

}  // namespace vesk::platform
