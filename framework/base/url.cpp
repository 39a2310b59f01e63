/*
 * Parses URLs into their parts, writes them back as text, resolves relative references and encodes
 * or decodes percent escapes and query strings. Escape and Unescape do the byte work, with a Mode
 * naming the part of the URL whose rules apply. Parsing cuts at the delimiters first and decodes
 * afterwards, so an escaped delimiter stays data. The path and the fragment are held decoded, next
 * to a raw form that is kept only when the default encoding would not reproduce the input; Build
 * writes that raw form only while it still decodes to the same value. The query stays encoded text
 * until ParseQuery splits it.
 */
#include "framework/base/url.h"

#include <algorithm>

#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace vesk {
namespace {

enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the byte with IsHex; other input gives a meaningless number instead
// of an error.
int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decides for Escape what to encode and for Unescape which raw ASCII bytes a host may hold. What
// no case lets through ends at the last return, so '%', controls and bytes from 0x80 up are
// escaped in every mode.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  // Brackets and colons stay literal here because the host field keeps the brackets of an IPv6
  // address and the port.
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default: break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        // A whole path keeps its slashes as separators; only '?' would end it early by starting
        // the query.
        case Mode::kPath: return c == '?';
        // Inside one segment a '/' is data and has to be hidden, or "a/b" would turn into two
        // segments.
        case Mode::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        // These would end the user info or split it in the wrong place: '@' starts the host, ':'
        // starts the password.
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        // Host and zone get here with '/', '?' or '@', which the host list above left out, and go
        // on to be escaped.
        default: break;
      }
      break;
    default: break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  return true;
}

Error EscapeError(std::string_view s) {
  return Error(ErrorCode::kInvalidArgument, "invalid URL escape " + Quote(s));
}

// Works in two passes: the first checks every escape and notes whether anything changes, the
// second decodes without checking again. Input with nothing to decode is returned as a plain copy.
Result<std::string> Unescape(std::string_view s, Mode mode) {
  bool has_escape = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      has_escape = true;
      // Two more bytes must follow the '%': "%4" fails on the length, "%zz" on the digits. The
      // substr in the error is clipped at the end of the text, so a short tail is fine.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Fail(EscapeError(s.substr(i, 3)));
      }
      // A first digit below 8 means an ASCII byte, which a host has to spell out itself. So "%41"
      // is refused and "%C3" accepted; "%25" is the exception, as it introduces an IPv6 zone.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return Fail(EscapeError(s.substr(i, 3)));
      }
      // A zone may escape a space, a percent sign and the bytes a host may hold literally. "%20"
      // passes, while "%2F" decodes to '/' and is refused.
      if (mode == Mode::kZone) {
        const auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(v, Mode::kHost)) {
          return Fail(EscapeError(s.substr(i, 3)));
        }
      }
      i += 3;
    } else {
      // Raw bytes from 0x80 up are let through, so a host typed in UTF-8 parses; Escape later
      // writes them as percent escapes.
      if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
        return Fail(Error(ErrorCode::kInvalidArgument,
                          "invalid character " + Quote(s.substr(i, 1)) + " in host name"));
      }
      // A plus stands for a space in a query, so the text needs the second pass even without a
      // percent sign.
      if (c == '+' && mode == Mode::kQueryComponent) has_escape = true;
      ++i;
    }
  }
  if (!has_escape) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // The first pass proved that two hex digits follow, so both indexes are in range.
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 2;
    } else if (c == '+' && mode == Mode::kQueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Goes byte by byte, so a UTF-8 character of two bytes gives two escapes. The hex digits are upper
// case: input with "%c3" therefore differs from the default encoding, and the parser keeps its raw
// form.
std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!ShouldEscape(c, mode)) {
      out.push_back(ch);
    } else if (c == ' ' && mode == Mode::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// True when |s| is a valid encoding of a path or fragment as typed.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (const char ch : s) {
    switch (ch) {
      // Accepted as typed even where Escape would encode them. A '%' is not checked for its digits
      // here; the callers run Unescape next, which does that.
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// Takes the port with its colon. Nothing at all and a lone ":" both pass, and the number has no
// upper limit here.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

bool ValidUserinfo(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      // An '@' is allowed because ParseAuthority splits at the last one: "a@b@host" has the user
      // info "a@b".
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Returns the decoded host with its brackets and port still in place; Hostname and Port take them
// apart later.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Failf(ErrorCode::kInvalidArgument, "missing ']' in host");
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Fail(Error(ErrorCode::kInvalidArgument, "invalid port " + Quote(colon_port) + " after host"));
    }
    // The zone is decoded under its own, wider rules, so the host is cut in three:
    // "[fe80::1%25en0]:80" becomes "[fe80::1", "%en0" and "]:80", joined again as
    // "[fe80::1%en0]:80". Escape turns the percent sign back into "%25".
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      ASSIGN_OR_RETURN(std::string h1, Unescape(host.substr(0, zone), Mode::kHost));
      ASSIGN_OR_RETURN(std::string h2, Unescape(host.substr(zone, close - zone), Mode::kZone));
      ASSIGN_OR_RETURN(std::string h3, Unescape(host.substr(close), Mode::kHost));
      return h1 + h2 + h3;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Fail(Error(ErrorCode::kInvalidArgument, "invalid port " + Quote(colon_port) + " after host"));
    }
  }
  return Unescape(host, Mode::kHost);
}

Status ParseAuthority(std::string_view authority, Url& u) {
  const size_t at = authority.rfind('@');
  ASSIGN_OR_RETURN(u.host, ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  if (at == std::string_view::npos) return Ok();
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Failf(ErrorCode::kInvalidArgument, "net/url: invalid userinfo");
  u.has_user = true;
  // Split before decoding, at the first colon: "a%3Ab:c" is the user "a:b" with the password "c".
  // has_password tells "user:@h" from "user@h", so both are written back as they were.
  const size_t colon = userinfo.find(':');
  ASSIGN_OR_RETURN(u.username, Unescape(userinfo.substr(0, colon), Mode::kUserPassword));
  if (colon != std::string_view::npos) {
    u.has_password = true;
    ASSIGN_OR_RETURN(u.password, Unescape(userinfo.substr(colon + 1), Mode::kUserPassword));
  }
  return Ok();
}

// Returns scheme and rest; an empty scheme when the text has none.
Result<std::pair<std::string_view, std::string_view>> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" has none and the whole text is the rest.
      if (i == 0) return std::pair{std::string_view(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Failf(ErrorCode::kInvalidArgument, "missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    // Another character before the first colon rules a scheme out: in "a/b:c" the colon belongs to
    // the path.
    return std::pair{std::string_view(), raw};
  }
  return std::pair{std::string_view(), raw};
}

// Joins a reference to a base path and removes the dot segments. Both are in escaped form, so
// "%2F" is not taken for a separator. Apart from the empty path, the result starts with '/'. With
// "/a/b/c" and "../d" the joined text is "/a/b/../d" and the result "/a/d".
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const size_t slash = base.rfind('/');
    full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  std::string dst = "/";
  // True while dst holds no element yet, so that no separator goes in front of the next one. The
  // empty element before a leading slash clears it, which is why dst then grows as "//a" and loses
  // one slash at the end.
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const std::string str = dst.substr(1);
      const size_t index = str.rfind('/');
      dst = "/";
      // Nothing is left above this element, so dst is back at the root; further ".." elements stay
      // there instead of failing.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst.push_back('/');
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so the slash is kept: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst.push_back('/');
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

void SetEscapedPath(Url& u, const std::string& escaped) {
  // Text that does not decode becomes the path as it stands, since this function has no way to
  // report an error.
  auto decoded = Unescape(escaped, Mode::kPath);
  u.path = decoded ? *decoded : escaped;
  // "/a%2Fb" decodes to "/a/b", which would be written with a real slash, so the raw form is kept.
  // Where the default encoding gives the same text, raw_path stays empty.
  u.raw_path = Escape(u.path, Mode::kPath) == escaped ? "" : escaped;
}

void SetFragment(Url& u, std::string_view f, std::string decoded) {
  u.fragment = std::move(decoded);
  u.raw_fragment = Escape(u.fragment, Mode::kFragment) == f ? "" : std::string(f);
}

Result<Url> ParseWithoutFragment(std::string_view raw) {
  Url u;
  if (HasControlByte(raw)) return Failf(ErrorCode::kInvalidArgument, "net/url: invalid control character in URL");
  // Returned early so that raw_path stays empty; EscapedPath has the matching case, as Escape
  // would write "%2A".
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  ASSIGN_OR_RETURN(auto parts, GetScheme(raw));
  // ASCII rules, not the C library's: GTK sets the user's locale, and under
  // Turkish rules tolower leaves 'I' alone.
  u.scheme = AsciiLower(parts.first);
  std::string_view rest = parts.second;
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    // With a scheme and no leading slash, as in "mailto:x", the rest has no host or path to split
    // and is kept undecoded.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // Text such as "1a:b" gets here, its colon not having ended a valid scheme. Build puts "./"
    // before a path of this shape so that it parses again.
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return Failf(ErrorCode::kInvalidArgument, "first path segment in URL cannot contain colon");
    }
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    RETURN_IF_ERROR(ParseAuthority(authority, u));
  } else if (!u.scheme.empty() && rest.starts_with("/")) {
    // Remembers that "file:/etc" came without "//", so that Build does not add it.
    u.omit_host = true;
  }
  ASSIGN_OR_RETURN(std::string path, Unescape(rest, Mode::kPath));
  u.path = std::move(path);
  u.raw_path = Escape(u.path, Mode::kPath) == rest ? "" : std::string(rest);
  return u;
}

}  // namespace

// Gives an empty string both for a missing key and for an empty first value; Has tells them apart.
std::string QueryValues::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return "";
  return it->second.front();
}

bool QueryValues::Has(std::string_view key) const { return values_.find(key) != values_.end(); }

void QueryValues::Set(std::string key, std::string value) {
  values_[std::move(key)] = std::vector<std::string>{std::move(value)};
}

void QueryValues::Add(std::string key, std::string value) { values_[std::move(key)].push_back(std::move(value)); }

void QueryValues::Del(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

std::string QueryValues::Encode() const {
  std::string out;
  for (const auto& [key, vals] : values_) {
    const std::string k = QueryEscape(key);
    for (const auto& v : vals) {
      // Each pair written holds at least its '=', so an empty out means that this is the first
      // pair, even when key and value are empty.
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

// A bad pair is dropped and the rest still read, with only the first error kept: "a=1;b=2&c=3"
// yields c and an error. Pairs are split before decoding, at the first '=', so "a=b=c" has the
// value "b=c" and "a" alone has an empty one.
ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery result;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (!result.error) result.error = Error(ErrorCode::kInvalidArgument, "invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) {
      if (!result.error) result.error = !key ? key.error() : value.error();
      continue;
    }
    result.values.Add(std::move(*key), std::move(*value));
  }
  return result;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Mode::kQueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Mode::kQueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Mode::kPathSegment); }

std::string PathSegment(std::string_view s) {
  std::string seg = PathEscape(s);
  // Escape leaves dots alone, and ResolvePath would act on a segment made of one or two of them.
  // Written as "%2E" they do not match there.
  if (seg == "." || seg == "..") {
    std::string dots;
    for (size_t i = 0; i < seg.size(); ++i) dots += "%2E";
    return dots;
  }
  return seg;
}
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Mode::kPathSegment); }

namespace {

// The address may hold a password or token that made it unparsable. The reason
// quotes the piece it stumbled on, which may be (part of) what the redactor hid
// (a password with a raw '/' reads as a port), so then the quote goes.
Error ParseFailure(std::string_view text, const Error& why) {
  const std::string shown = RedactSecrets(text);
  std::string reason = why.Message();
  if (shown != text) {
    // Erases from the first quote to the last, with the space before it: 'invalid port ":pa" after
    // host' becomes 'invalid port after host'.
    const size_t open = reason.find('"');
    const size_t close = reason.rfind('"');
    if (open != std::string::npos && close > open) {
      const size_t from = open > 0 && reason[open - 1] == ' ' ? open - 1 : open;
      reason.erase(from, close + 1 - from);
    }
  }
  return Error(ErrorCode::kInvalidArgument, "parse " + Quote(shown) + ": " + reason);
}

}  // namespace

Result<Url> Url::Parse(std::string_view text) {
  // The fragment is cut off first, so a '?' or '/' behind the '#' is never read as part of the
  // query or path.
  const size_t hash = text.find('#');
  const std::string_view main = text.substr(0, hash);
  auto u = ParseWithoutFragment(main);
  if (!u) return Fail(ParseFailure(text, u.error()));
  if (hash != std::string_view::npos) {
    const std::string_view frag = text.substr(hash + 1);
    auto decoded = Unescape(frag, Mode::kFragment);
    if (!decoded) return Fail(ParseFailure(text, decoded.error()));
    SetFragment(*u, frag, std::move(*decoded));
  }
  return u;
}

std::string Url::EscapedPath() const {
  // raw_path is only a hint. The fields can be assigned directly, so it is used only while it
  // still decodes to path; otherwise path is encoded afresh.
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    auto p = Unescape(raw_path, Mode::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string Url::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Mode::kFragment)) {
    auto f = Unescape(raw_fragment, Mode::kFragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return Escape(fragment, Mode::kFragment);
}

// The argument is plain text, not an encoding: a '%' in it is written as "%25".
void Url::SetPath(std::string_view decoded) {
  path = std::string(decoded);
  raw_path.clear();
}

namespace {
// Writes the parts so that parsing gives them back. A non-empty opaque part takes the place of
// user, host and path.
std::string Build(const Url& u, bool redact) {
  std::string out;
  if (!u.scheme.empty()) {
    out += u.scheme;
    out.push_back(':');
  }
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    // Set once "//" has been written; the check on the path below needs to know whether an
    // authority stands in front of it.
    bool authority = false;
    if (!u.scheme.empty() || !u.host.empty() || u.has_user) {
      if (!(u.omit_host && u.host.empty() && !u.has_user)) {
        if (!u.host.empty() || !u.path.empty() || u.has_user) {
          out += "//";
          authority = true;
        }
        if (u.has_user) {
          out += Escape(u.username, Mode::kUserPassword);
          if (u.has_password) {
            out.push_back(':');
            out += redact ? "xxxxx" : Escape(u.password, Mode::kUserPassword);
          }
          out.push_back('@');
        }
        if (!u.host.empty()) out += Escape(u.host, Mode::kHost);
      }
    }
    const std::string path = u.EscapedPath();
    // A path that starts with "//" would read back with its first segment as the
    // host. An empty authority in front keeps it a path; without a scheme an
    // empty authority does not parse as one, so "/." goes in front instead.
    if (!authority && path.starts_with("//")) out += u.scheme.empty() ? "/." : "//";
    // Without the slash a relative path would run on into the host name.
    if (!path.empty() && path[0] != '/' && !u.host.empty()) out.push_back('/');
    // With nothing in front, a first segment like "a:b" would be read as a scheme, so "./a:b" is
    // written.
    if (out.empty()) {
      const std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (u.force_query || !u.raw_query.empty()) {
    out.push_back('?');
    // Copied as it is: whoever sets raw_query has to encode it first, for example with
    // QueryValues::Encode.
    out += u.raw_query;
  }
  if (!u.fragment.empty()) {
    out.push_back('#');
    out += u.EscapedFragment();
  }
  return out;
}
}  // namespace

std::string Url::String() const { return Build(*this, false); }
// Only the password is replaced; user name, query and fragment come out as in String.
std::string Url::Redacted() const { return Build(*this, true); }

// The target for an HTTP request line: path and query without the fragment, and "/" for an empty
// path.
std::string Url::RequestUri() const {
  std::string out = opaque;
  if (out.empty()) {
    out = EscapedPath();
    if (out.empty()) out = "/";
  } else if (out.starts_with("//")) {
    out = scheme + ":" + out;
  }
  if (force_query || !raw_query.empty()) {
    out.push_back('?');
    out += raw_query;
  }
  return out;
}

std::string Url::Hostname() const {
  std::string_view h = host;
  const size_t colon = h.rfind(':');
  // The check on the digits keeps "[::1]" whole, since its last colon is followed by "1]". For
  // "[::1]:80" the port goes first and then the brackets, leaving "::1".
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string Url::Port() const {
  std::string_view h = host;
  const size_t colon = h.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) return std::string(h.substr(colon + 1));
  return "";
}

// Drops the parse error; call ParseQuery on raw_query where a malformed query matters.
QueryValues Url::Query() const { return ParseQuery(raw_query).values; }

// Starts from a copy of the reference and fills in from this URL what the reference leaves out.
// The cases run from the most complete reference to the emptiest, and the order matters because
// each one returns early.
Url Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    // The reference brings its own authority or scheme, so nothing but its dot segments changes.
    SetEscapedPath(url, ResolvePath(ref.EscapedPath(), ""));
    return url;
  }
  // Parse sets opaque only together with a scheme, so a reference gets here only when its fields
  // were set by hand.
  if (!ref.opaque.empty()) {
    url.ClearUser();
    url.host.clear();
    url.path.clear();
    url.raw_path.clear();
    return url;
  }
  // "#x" keeps this URL's query and "" keeps the fragment too, while "?" asks for an empty query
  // and so inherits neither.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) {
      url.fragment = fragment;
      url.raw_fragment = raw_fragment;
    }
  }
  if (ref.path.empty() && !opaque.empty()) {
    url.opaque = opaque;
    url.ClearUser();
    url.host.clear();
    url.path.clear();
    url.raw_path.clear();
    return url;
  }
  url.host = host;
  url.has_user = has_user;
  url.username = username;
  url.has_password = has_password;
  url.password = password;
  SetEscapedPath(url, ResolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

Result<Url> Url::Resolve(std::string_view ref) const {
  ASSIGN_OR_RETURN(Url r, Parse(ref));
  return ResolveReference(r);
}

std::string Url::Origin() const {
  std::string h = AsciiLower(Hostname());
  std::string port = Port();
  if (port.empty()) {
    if (scheme == "http" || scheme == "ws") port = "80";
    else if (scheme == "https" || scheme == "wss") port = "443";
  }
  return scheme + "://" + h + ":" + port;
}

bool SameOrigin(const Url& a, const Url& b) { return a.Origin() == b.Origin(); }

std::string OriginFormTarget(std::string_view target) {
  if (!target.starts_with('/')) {
    if (auto u = Url::Parse(target); u && EqualFoldAscii(u->scheme, "http") && !u->host.empty()) return u->RequestUri();
  }
  return std::string(target);
}

}  // namespace vesk
