#include "framework/base/redact.h"

#include "framework/base/str_util.h"

namespace vesk {
namespace {

bool IsHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool IsLoopbackHost(std::string_view host) {
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.starts_with("[")) {
    auto end = host.find(']');
    return end != std::string_view::npos && host.substr(1, end - 1) == "::1";
  }
  auto colon = host.find(':');
  std::string_view h = host.substr(0, colon);
  return EqualFoldAscii(h, "localhost") || h.starts_with("127.");
}

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool EndsValue(char c) {
  return c == '&' || c == '#' || c == ' ' || c == '"' || c == '\'' || c == '\n' || c == '\t' ||
         c == '\r' || c == ',' || c == ':' || c == ';' || c == ')' || c == ']' || c == '>' || c == '<';
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// How many times "%25" would have to be undone before |s| starts with "%"+|hex|:
// 0 for "%3D", 1 for "%253D"; -1 when it does not start so. A URL carried in
// another URL's query has its '=' and '&' escaped once, or twice when that URL
// is itself carried in a third.
int EscapedLevel(std::string_view s, std::string_view hex) {
  if (!s.starts_with('%')) return -1;
  s.remove_prefix(1);
  for (int level = 0; level < 2; ++level) {
    if (s.size() >= 2 && EqualFoldAscii(s.substr(0, 2), hex)) return level;
    if (!s.starts_with("25")) return -1;
    s.remove_prefix(2);
  }
  return -1;
}

// The key name before an '=' that ends at |i|, when it names a secret; empty
// otherwise. The name may follow an escaped '?' or '&' ("%3Fapi_key"), whose hex
// digits the scan back over key characters has taken for part of the name.
std::string_view SecretKeyBefore(std::string_view text, size_t i) {
  size_t k = i;
  while (k > 0 && IsKeyChar(text[k - 1])) --k;
  std::string_view key = text.substr(k, i - k);
  if (IsSecretKey(key)) return key;
  if (k == 0 || text[k - 1] != '%') return {};
  // "%3F" leaves "3F" in front of the name, "%253F" leaves "253F".
  for (int level = 0; level < 2 && key.size() > 2 && IsHex(key[0]) && IsHex(key[1]); ++level) {
    const bool again = key.starts_with("25");
    key.remove_prefix(2);
    if (IsSecretKey(key)) return key;
    if (!again) break;
  }
  return {};
}

// Ends an authority: the first of "/?#" or white space.
bool EndsAuthority(char c) { return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>'; }

}  // namespace

bool IsSecretKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "api_key",      "apikey",       "x-plex-token", "x-emby-token", "x-mediabrowser-token",
      "access_token", "refresh_token", "token",       "auth_token",   "password",
      "passwd",       "pw",           "secret",      "client_secret"};
  for (auto k : kKeys)
    if (EqualFoldAscii(key, k)) return true;
  return false;
}

std::string RedactSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A key=value pair whose key names a token, wherever it appears, also with
    // its '=' escaped inside another URL's query ("X-Plex-Token%3D...").
    const int level = text[i] == '=' ? -1 : EscapedLevel(text.substr(i), "3D");
    if ((text[i] == '=' || level >= 0) && i > 0 && !SecretKeyBefore(text, i).empty()) {
      const size_t sep = text[i] == '=' ? 1 : 3 + 2 * static_cast<size_t>(level);
      out.append(text.substr(i, sep));
      size_t j = i + sep;
      // An escaped pair ends where the next escaped '&' or '#' of its level starts.
      auto ends_escaped = [&](size_t at) {
        return level >= 0 &&
               (EscapedLevel(text.substr(at), "26") == level || EscapedLevel(text.substr(at), "23") == level);
      };
      // A quoted value (Token="...", as in an authorization header) runs to its
      // closing quote, which stays. A quote that no value's end follows is taken
      // for the end of a string the pair was written in ("?token=" in JSON).
      if (level < 0 && j < text.size() && (text[j] == '"' || text[j] == '\'')) {
        const size_t close = text.find(text[j], j + 1);
        if (close != std::string_view::npos && close > j + 1 &&
            (close + 1 == text.size() || EndsValue(text[close + 1]))) {
          out += text[j];
          out += "REDACTED";
          i = close;
          continue;
        }
      }
      while (j < text.size() && !EndsValue(text[j]) && !ends_escaped(j)) ++j;
      if (j > i + sep) out += "REDACTED";
      i = j;
      continue;
    }
    if (text.compare(i, 3, "://") == 0 && i > 0 && IsSchemeChar(text[i - 1])) {
      size_t host_start = i + 3;
      size_t auth_end = host_start;
      while (auth_end < text.size() && !EndsAuthority(text[auth_end])) ++auth_end;
      std::string_view authority = text.substr(host_start, auth_end - host_start);
      // A raw password may hold '/', '?' or '#', which end the authority early:
      // "user:pa/ss@host". When what follows the first colon is no port, the
      // last '@' before white space ends the userinfo instead.
      {
        auto colon = authority.find(':');
        bool port = colon != std::string_view::npos && colon + 1 < authority.size() &&
                    authority.find('@') == std::string_view::npos &&
                    authority.substr(colon + 1).find_first_not_of("0123456789") == std::string_view::npos;
        if (colon != std::string_view::npos && !port) {
          size_t word_end = auth_end;
          while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\t' &&
                 text[word_end] != '\n' && text[word_end] != '\r' && text[word_end] != '"' && text[word_end] != '\'')
            ++word_end;
          auto at = text.substr(host_start, word_end - host_start).rfind('@');
          if (at != std::string_view::npos) {
            auth_end = host_start + at + 1;
            while (auth_end < text.size() && !EndsAuthority(text[auth_end])) ++auth_end;
            authority = text.substr(host_start, auth_end - host_start);
          }
        }
      }
      // Userinfo: keep the user name, hide the password. The last '@' ends it,
      // since a raw password may itself hold one.
      if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        out.append("://");
        if (auto colon = userinfo.find(':'); colon != std::string_view::npos) {
          out.append(userinfo.substr(0, colon));
          out.append(":REDACTED");
        } else {
          out.append(userinfo);
        }
        out += '@';
        i = host_start + at + 1;
        authority = authority.substr(at + 1);
        host_start = i;
        // Fall through to the loopback path check with the host alone.
        if (auth_end < text.size() && text[auth_end] == '/' && IsLoopbackHost(authority)) {
          size_t seg_end = auth_end + 1;
          while (seg_end < text.size() && text[seg_end] != '/' && text[seg_end] != '?' && !EndsValue(text[seg_end]))
            ++seg_end;
          if (IsHex32(text.substr(auth_end + 1, seg_end - auth_end - 1))) {
            out.append(text.substr(host_start, auth_end + 1 - host_start));
            out += "REDACTED";
            i = seg_end;
          }
        }
        continue;
      }
      // The first path segment of a loopback URL: the stream proxy's secret.
      if (auth_end < text.size() && text[auth_end] == '/' && IsLoopbackHost(authority)) {
        size_t seg_end = auth_end + 1;
        while (seg_end < text.size() && text[seg_end] != '/' && text[seg_end] != '?' && !EndsValue(text[seg_end]))
          ++seg_end;
        if (IsHex32(text.substr(auth_end + 1, seg_end - auth_end - 1))) {
          out.append(text.substr(i, auth_end + 1 - i));
          out += "REDACTED";
          i = seg_end;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

Error RedactSecrets(const Error& e) {
  Error out = e;
  out.text_ = RedactSecrets(std::string_view(e.text_));
  if (e.cause_) out.cause_ = std::make_shared<const Error>(RedactSecrets(*e.cause_));
  return out;
}

}  // namespace vesk
