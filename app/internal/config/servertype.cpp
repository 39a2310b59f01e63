#include "app/internal/config/servertype.h"


#include "app/internal/config/platform.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::config {

using vesk::HasPrefixFoldAscii;
using vesk::TrimSpace;

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSep(char c, PathStyle style) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); }

void TrimTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

void ReplaceAll(std::string& s, char from, char to) {
  for (char& c : s) {
    if (c == from) c = to;
  }
}

// A share path typed without a scheme (a UNC path, or "nas\Media\Films #2") is
// never escaped, so the characters a URL reads as a query, a fragment or an
// escape are folder-name characters there: "Films #2" must not open "Films ".
std::string SharePathAsURL(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '#') {
      out += "%23";
    } else if (c == '?') {
      out += "%3F";
    } else {
      out += c == '\\' ? '/' : c;
    }
  }
  return out;
}

bool IsEmbyKind(std::string_view kind) { return kind.empty() || kind == kServerEmby; }

// The volume prefix of a Windows path: "C:" or "\\host\share".
size_t VolumeNameLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && IsAsciiLetter(p[0])) return 2;
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (p.size() >= 5 && sep(p[0]) && sep(p[1]) && !sep(p[2]) && p[2] != '.') {
    size_t n = 3;
    while (n < p.size() && !sep(p[n])) ++n;  // Host.
    if (n + 1 < p.size() && !sep(p[n + 1])) {
      ++n;
      while (n < p.size() && !sep(p[n])) ++n;  // Share.
      return n;
    }
  }
  return 0;
}

// Takes the user information out of the authority of |text| by hand, for texts
// that do not parse as URLs; fills |user| and |password| when they are empty.
std::string StripUserInfoText(std::string_view text, std::string* user, std::string* password) {
  size_t scheme_end = text.find("://");
  size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) {
    // A typed password may hold "/", "?" or "#", which end the authority of a
    // well-formed address: "smb://bob:p/ss@nas/share". A user name, a colon and
    // an "@" further on are taken as credentials, so the password is never kept
    // in a text that is stored or shown.
    const size_t later_at = text.find('@', start);
    if (later_at == std::string_view::npos) return std::string(text);
    const std::string_view candidate = text.substr(start, later_at - start);
    const size_t colon = candidate.find(':');
    if (colon == std::string_view::npos || candidate.substr(0, colon).find_first_of("/?#") != std::string_view::npos) {
      return std::string(text);
    }
    at = later_at - start;
  }
  std::string_view info = text.substr(start, at);
  size_t colon = info.find(':');
  auto unescape = [](std::string_view s) {
    auto r = vesk::PathUnescape(s);
    return r ? *r : std::string(s);
  };
  if (user && user->empty()) *user = unescape(info.substr(0, colon));
  if (password && password->empty() && colon != std::string_view::npos) *password = unescape(info.substr(colon + 1));
  std::string out(text.substr(0, start));
  out += text.substr(start + at + 1);
  return out;
}

}  // namespace

ServerType EffectiveServerType(std::string_view stored) {
  for (std::string_view k : {kServerJellyfin, kServerPlex, kServerSMB, kServerWebDAV, kServerLocal}) {
    if (stored == k) return std::string(k);
  }
  return std::string(kServerEmby);
}

bool IsFileSource(std::string_view kind) {
  return kind == kServerSMB || kind == kServerWebDAV || kind == kServerLocal;
}

bool IsLocalPath(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return false;
  if (t.starts_with("\\\\")) return false;
  if (HasPrefixFoldAscii(t, "file://")) return true;
  if (t.find("://") != std::string_view::npos) return false;
  if (t == "~" || t.starts_with("~/") || t.starts_with("~\\")) return true;
  if (t.size() >= 2 && IsAsciiLetter(t[0]) && t[1] == ':') return true;
  return t.starts_with("/");
}

std::string CleanPath(std::string_view original, PathStyle style) {
  const bool win = style == PathStyle::kWindows;
  const char sep_out = win ? '\\' : '/';
  size_t vol_len = win ? VolumeNameLen(original) : 0;
  std::string vol(original.substr(0, vol_len));
  if (win) ReplaceAll(vol, '/', '\\');
  std::string_view path = original.substr(vol_len);
  if (path.empty()) {
    if (vol_len > 1 && IsSep(original[0], style) && IsSep(original[1], style)) return vol;  // UNC root.
    return vol + ".";
  }
  const bool rooted = IsSep(path[0], style);
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back(sep_out);
    r = dotdot = 1;
  }
  while (r < n) {
    if (IsSep(path[r], style)) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSep(path[r + 1], style))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSep(path[r + 2], style))) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != sep_out) out.pop_back();
        if (out.size() > dotdot && out.back() == sep_out) out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back(sep_out);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(sep_out);
      for (; r < n && !IsSep(path[r], style); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out.push_back('.');
  return vol + out;
}

std::string NormalizeLocalPathFor(std::string_view text, PathStyle style, std::string_view home) {
  const bool win = style == PathStyle::kWindows;
  std::string t(TrimSpace(text));
  if (t.empty()) return "";
  if (HasPrefixFoldAscii(t, "file://")) {
    if (auto u = vesk::Url::Parse(t)) {
      std::string p = u->path;
      if (!u->host.empty() && u->host != "localhost") p = "/" + u->host + p;
      if (win) {
        if (p.size() > 2 && p[0] == '/' && IsAsciiLetter(p[1]) && p[2] == ':') p.erase(0, 1);
        ReplaceAll(p, '/', '\\');
      }
      t = std::move(p);
    }
  }
  if ((t == "~" || t.starts_with("~/") || t.starts_with("~\\")) && !home.empty()) {
    if (t == "~") {
      t = std::string(home);
    } else {
      t = std::string(home) + (win ? '\\' : '/') + t.substr(2);
    }
  }
  if (win && t.size() == 2 && IsAsciiLetter(t[0]) && t[1] == ':') t.push_back('\\');
  return CleanPath(t, style);
}

std::string NormalizeLocalPath(std::string_view text) {
  return NormalizeLocalPathFor(text, NativePathStyle(), internal::HomeFolder());
}

std::string NormalizeServerURLForType(std::string_view raw, std::string_view kind) {
  std::string t(TrimSpace(raw));
  if (t.empty()) return "";
  if (kind == kServerLocal) return NormalizeLocalPath(t);
  if (IsEmbyKind(kind) && IsLocalPath(t)) return NormalizeLocalPath(t);

  if (t.starts_with("\\\\")) t = "smb://" + SharePathAsURL(std::string_view(t).substr(2));
  if (HasPrefixFoldAscii(t, "cifs://")) {
    t.replace(0, 7, "smb://");
  } else if (HasPrefixFoldAscii(t, "davs://")) {
    t.replace(0, 7, "https://");
  } else if (HasPrefixFoldAscii(t, "dav://")) {
    t.replace(0, 6, "http://");
  } else if (HasPrefixFoldAscii(t, "http://") || HasPrefixFoldAscii(t, "https://") ||
             HasPrefixFoldAscii(t, "smb://")) {
    // Kept as typed.
  } else if (kind == kServerSMB) {
    std::string_view path = t;
    if (path.starts_with("/")) path.remove_prefix(1);
    t = "smb://" + SharePathAsURL(path);
  } else {
    t.insert(0, "http://");
  }
  TrimTrailingSlashes(t);

  if (!(IsEmbyKind(kind) || kind == kServerJellyfin)) return t;
  if (!HasPrefixFoldAscii(t, "http://") && !HasPrefixFoldAscii(t, "https://")) return t;
  auto u = vesk::Url::Parse(t);
  if (!u || u->host.empty()) return t;
  // The web client's own pages are often pasted in place of the server address.
  u->fragment.clear();
  u->raw_fragment.clear();
  u->raw_query.clear();
  u->force_query = false;
  std::string p = u->path;
  TrimTrailingSlashes(p);
  for (std::string_view suffix : {"/web/index.html", "/index.html", "/web"}) {
    if (vesk::HasSuffixFoldAscii(p, suffix)) {
      p.resize(p.size() - suffix.size());
      TrimTrailingSlashes(p);
    }
  }
  u->path = p;
  std::string out = u->String();
  TrimTrailingSlashes(out);
  return out;
}

StrippedAddress StripURLCredentialsForType(std::string_view raw, std::string_view username,
                                           std::string_view password, std::string_view kind) {
  StrippedAddress out{"", std::string(TrimSpace(username)), std::string(password)};
  if (kind == kServerLocal || (IsEmbyKind(kind) && IsLocalPath(raw))) {
    out.url = NormalizeLocalPath(raw);
    return out;
  }
  std::string n = NormalizeServerURLForType(raw, kind);
  if (n.empty()) return out;
  auto u = vesk::Url::Parse(n);
  if (!u) {
    // Never hand on a password inside a text that will be stored or shown.
    out.url = StripUserInfoText(n, &out.username, &out.password);
    return out;
  }
  if (u->has_user) {
    if (out.username.empty()) out.username = u->username;
    if (out.password.empty() && u->has_password) out.password = u->password;
    u->ClearUser();
  }
  u->fragment.clear();
  u->raw_fragment.clear();
  out.url = u->String();
  TrimTrailingSlashes(out.url);
  return out;
}

std::string RemoveURLCredentials(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  if (!u) return StripUserInfoText(url, nullptr, nullptr);
  if (!u->has_user) return std::string(url);
  u->ClearUser();
  return u->String();
}

std::string AddressForErrors(std::string_view raw, std::string_view kind) {
  StrippedAddress own = StripURLCredentialsForType(raw, "", "", kind);
  return own.password.empty() ? RemoveURLCredentials(raw) : std::move(own.url);
}

std::string LocalMediaNamespace(std::string_view kind, std::string_view server_id, std::string_view url,
                                std::string_view username) {
  // "|" ends the user part of a key, so inside a name it is written "%7C":
  // "bob|/x" with "/a.mkv" would be "bob" with "/x|/a.mkv", and "bob"'s keys
  // would begin those of "bob|x". A lower-cased name never holds "%7C", and
  // names without "|" keep the keys they were stored under.
  std::string user;
  for (char ch : vesk::ToLower(TrimSpace(username))) {
    if (ch == '|') user += "%7C";
    else user += ch;
  }
  std::string k = kind.empty() ? std::string(kServerEmby) : std::string(kind);
  if (k == kServerPlex) {
    std::string id(TrimSpace(server_id));
    if (id.empty()) id = NormalizeServerURLForType(url, "");
    return "plex:" + id + "|" + user;
  }
  return k + ":" + NormalizeServerURLForType(url, "") + "|" + user;
}

}  // namespace orvan::config
