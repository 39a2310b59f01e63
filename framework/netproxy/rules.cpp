/*
 * Turns proxy settings text and a URL into one proxy URL or a direct connection. A desktop list
 * goes through WinStatic, which tests the bypass list first and then lets WinProxy choose an
 * entry; WinEntry and ProxyURL normalise that entry, so malformed text ends as nullopt just as
 * "direct" does. GnomeIgnored applies its own name and port rules but shares address parsing and
 * prefix tests with WinBypassed. Resolver sits on top: loopback hosts skip everything, set
 * variables come next, and otherwise Cache asks the injected system lookup. Cache guards its map
 * with a mutex, and Resolver fills its environment once.
 */
#include "framework/netproxy/rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "framework/base/ip.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

// GCC 12 reports a false -Wrestrict on short string building (its bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace vesk::netproxy::internal {
namespace {

bool IsSeparator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Brackets are removed only as a pair, so "[::1]" and "::1" parse alike while "[::1" reaches
// ParseIp unchanged.
bool ParseAddress(std::string_view text, std::array<unsigned char, 16>* out, bool* v4) {
  std::string s(text);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return vesk::ParseIp(s, out, v4);
}

// Addresses are compared in their 16-byte form, where an IPv4 address is
// IPv4-mapped, so "::ffff:10.1.2.3" falls inside 10.0.0.0/8 as 10.1.2.3 does.
bool InPrefix(const std::array<unsigned char, 16>& host, std::string_view cidr) {
  // Both callers pass only entries that contain "/", so |slash| is a real position.
  size_t slash = cidr.find('/');
  std::string_view len_text = cidr.substr(slash + 1);
  // At most three characters, all digits: the number fits an int, and a sign as in "/-1" makes the
  // entry match nothing.
  if (len_text.empty() || len_text.size() > 3) return false;
  if (!std::all_of(len_text.begin(), len_text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto len = ParseInt<int>(len_text);
  std::array<unsigned char, 16> net{};
  bool net_v4 = false;
  if (!len || !ParseAddress(cidr.substr(0, slash), &net, &net_v4)) return false;
  int bits = *len;
  if (bits > (net_v4 ? 32 : 128)) return false;
  // An IPv4 network sits in the last 4 of the 16 bytes, so its length grows by the 96 bits in
  // front: /8 compares 104 bits, which is bytes 0 to 12.
  if (net_v4) bits += 96;
  // Bits run from the top of each byte down: i = 9 is byte 1, bit 6. With a length of 0 the loop
  // does not run, so "::/0" matches every address.
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((host[byte] >> bit) & 1) != ((net[byte] >> bit) & 1)) return false;
  }
  return true;
}

}  // namespace

// The returned views point into |list|, so its text must outlive them.
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSeparator(list[i])) ++i;
    size_t start = i;
    while (i < list.size() && !IsSeparator(list[i])) ++i;
    // After trailing separators |i| equals |start|, and no empty entry is stored.
    if (i > start) out.push_back(list.substr(start, i - start));
  }
  return out;
}

// Greedy matching: the pieces between stars are found left to right at their
// first place, which gives the same answers as trying every split without the
// exponential cost on patterns with many stars.
bool MatchGlob(std::string_view pattern, std::string_view text) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  // Head and tail are tied to the two ends and cut off before the middle is searched. The later
  // size test sees only what the head left over, so they cannot share characters: "a*a" does not
  // match "a".
  std::string_view head = pattern.substr(0, star);
  if (!text.starts_with(head)) return false;
  text.remove_prefix(head.size());
  pattern.remove_prefix(star + 1);
  // |pattern| now holds what follows the first star. Without another star all of it is the tail
  // and the middle is empty.
  size_t last = pattern.rfind('*');
  std::string_view tail = last == std::string_view::npos ? pattern : pattern.substr(last + 1);
  std::string_view middle = last == std::string_view::npos ? std::string_view() : pattern.substr(0, last);
  if (text.size() < tail.size() || !text.ends_with(tail)) return false;
  text.remove_suffix(tail.size());
  // For "a*b*c" on "axbyc" the text left here is "xby"; "b" is found at 1 and "y" remains, which
  // the last star absorbs.
  while (!middle.empty()) {
    size_t next = middle.find('*');
    std::string_view piece = middle.substr(0, next);
    middle = next == std::string_view::npos ? std::string_view() : middle.substr(next + 1);
    // Three or more stars in a row, as in "a***b", leave empty pieces here.
    if (piece.empty()) continue;
    size_t at = text.find(piece);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + piece.size());
  }
  return true;
}

bool IsLoopback(std::string_view host) {
  std::string h = AsciiLower(host);
  // The dot in the suffix keeps a name like "mylocalhost" from counting as loopback.
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  return IsLoopbackHost(h);
}

// There are three outcomes: a proxy, |direct| set without a proxy, or neither for unusable text. A
// caller that reads only |proxy| cannot tell the last two apart.
ParsedProxy ProxyURL(std::string_view text) {
  text = TrimBlanks(text);
  if (EqualFoldAscii(text, "direct://") || EqualFoldAscii(text, "direct")) return {std::nullopt, true};
  auto url = Url::Parse(text);
  // |host| carries the port as well, so the name in front of it needs its own test for being
  // empty.
  if (!url || url->host.empty() || url->Hostname().empty()) return {};
  std::string port = url->Port();
  // A missing port is accepted; a given one must lie in 1 to 65535, so 0 and 65536 make the text
  // unusable.
  if (!port.empty()) {
    auto n = ParseInt<int>(port);
    if (!n || *n < 1 || *n > 65535) return {};
  }
  std::string scheme = AsciiLower(url->scheme);
  if (scheme == "socks") scheme = "socks5";
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") return {};
  // Copying into a fresh Url leaves the path and other parts behind. The has_ flags travel with
  // the strings, so an empty user name or password stays distinct from an absent one.
  Url out;
  out.scheme = scheme;
  out.has_user = url->has_user;
  out.username = url->username;
  out.has_password = url->has_password;
  out.password = url->password;
  out.host = url->host;
  return {out.String(), false};
}

ProxyUrl WinEntry(std::string_view entry, std::string_view default_scheme) {
  entry = TrimBlanks(entry);
  if (entry.empty()) return std::nullopt;
  // A bare "direct" in a list means no proxy, as "direct://" does, rather than a
  // proxy host of that name.
  if (EqualFoldAscii(entry, "direct")) return std::nullopt;
  if (entry.find("://") == std::string_view::npos) {
    std::string text(default_scheme);
    text.append("://");
    text.append(entry);
    return ProxyURL(text).proxy;
  }
  return ProxyURL(entry).proxy;
}

// For "http=a:1;b:2;socks=c:3", scheme "http" gives a:1 and "https" gives b:2; without the bare
// entry, "https" would get c:3 as socks5.
ProxyUrl WinProxy(std::string_view list, std::string_view scheme) {
  std::string want = AsciiLower(scheme);
  ProxyUrl plain, socks;
  for (std::string_view entry : SplitList(list)) {
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // Only an entry that parses fills |plain|, so a malformed one leaves the place to the next
      // bare entry.
      if (!plain) plain = WinEntry(entry, "http");
      continue;
    }
    std::string key = AsciiLower(TrimBlanks(entry.substr(0, eq)));
    std::string_view value = entry.substr(eq + 1);
    if (key == want) {
      // An exact match returns at once, even if a bare entry came earlier, which is why the
      // fallbacks wait until after the loop.
      if (ProxyUrl p = WinEntry(value, "http")) return p;
    } else if (key == "socks") {
      if (!socks) socks = WinEntry(value, "socks5");
    }
  }
  if (plain) return plain;
  return socks;
}

bool WinBypassed(std::string_view bypass, std::string_view host_in) {
  std::string host = AsciiLower(host_in);
  // One trailing dot is dropped, so "example.com." is matched as "example.com".
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  std::array<unsigned char, 16> addr{};
  bool v4 = false;
  const bool is_ip = ParseAddress(host, &addr, &v4);
  std::string lowered = AsciiLower(bypass);
  for (std::string_view entry : SplitList(lowered)) {
    if (size_t s = entry.find("://"); s != std::string_view::npos) entry.remove_prefix(s + 3);
    if (entry == "<local>") {
      // The address test is needed because "::1" has no dot either.
      if (!is_ip && host.find('.') == std::string::npos) return true;
      continue;
    }
    if (entry.starts_with("<")) continue;
    // An entry with "/" is handled as a range only; if it is malformed or the host is a name, it
    // is not tried as a pattern.
    if (entry.find('/') != std::string_view::npos) {
      if (is_ip && InPrefix(addr, entry)) return true;
      continue;
    }
    // Exactly one colon means name and port, while a bare IPv6 address has more and keeps them.
    // The port is dropped without being compared.
    std::string_view name = entry;
    if (name.starts_with("[")) {
      size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close + 1);
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
      name = name.substr(0, name.find(':'));
    }
    while (name.starts_with("[")) name.remove_prefix(1);
    while (name.ends_with("]")) name.remove_suffix(1);
    std::string pattern;
    // ".example.com" becomes "*.example.com", which matches "a.example.com" but not "example.com"
    // itself.
    if (name.starts_with(".")) pattern.push_back('*');
    pattern.append(name);
    if (!pattern.empty() && MatchGlob(pattern, host)) return true;
  }
  return false;
}

ProxyUrl WinStatic(std::string_view list, std::string_view bypass, const Url& url) {
  if (TrimBlanks(list).empty() || WinBypassed(bypass, url.Hostname())) return std::nullopt;
  return WinProxy(list, url.scheme);
}

bool GnomeIgnored(const std::vector<std::string>& hosts, const Url& url) {
  const std::string host = AsciiLower(url.Hostname());
  if (host.empty()) return false;
  const std::string port = url.Port();
  std::array<unsigned char, 16> addr{};
  bool v4 = false;
  const bool is_ip = ParseAddress(host, &addr, &v4);
  for (const std::string& raw : hosts) {
    const std::string lowered = AsciiLower(TrimBlanks(raw));
    std::string_view entry = lowered;
    if (entry.empty()) continue;
    if (entry.find('/') != std::string_view::npos) {
      if (is_ip && InPrefix(addr, entry)) return true;
      continue;
    }
    std::array<unsigned char, 16> entry_addr{};
    bool entry_v4 = false;
    // This comes before the port split, which would cut a bare IPv6 address at its first colon.
    // Comparing parsed bytes lets different spellings of one address match.
    if (ParseAddress(entry, &entry_addr, &entry_v4)) {
      if (is_ip && entry_addr == addr) return true;
      continue;
    }
    std::string_view entry_port;
    // A bracketed entry gets this far only if it is no plain address, and it must then have a
    // port. For "[::1]:80", |close| is 4, the port is "80" and the entry becomes "::1".
    if (entry.starts_with("[")) {
      size_t close = entry.find(']');
      if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') continue;
      entry_port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (size_t colon = entry.find(':'); colon != std::string_view::npos) {
      entry_port = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    // Ports are compared as text; an entry ending in a lone colon has an empty port and counts as
    // having none.
    if (!entry_port.empty() && entry_port != port) continue;
    if (entry.starts_with("*.")) {
      entry.remove_prefix(2);
    } else if (entry.starts_with(".")) {
      entry.remove_prefix(1);
    }
    // "." and "*." are empty by now, and an empty suffix would match any name that ends in a dot.
    if (entry.empty()) continue;
    if (host == entry) return true;
    // Only a name has names under it ("1.5" is no domain of 192.168.1.5).
    if (!is_ip && host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

Cache::Cache(std::function<ProxyUrl(const Url&)> system, std::function<Clock::time_point()> now)
    : system_(std::move(system)), now_(std::move(now)) {}

ProxyUrl Cache::Get(std::string_view scheme, std::string_view host) {
  std::string key(scheme);
  key.append("://");
  key.append(host);
  // The clock is read before the lookup and also sets the expiry, so a lookup that takes 2 s
  // leaves 3 s of the 5 s lifetime.
  const Clock::time_point now = now_();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(key);
    // An entry stays usable until just before its expiry: at exactly 5000 ms it is looked up
    // again.
    if (it != entries_.end() && it->second.until > now) return it->second.proxy;
  }
  // The lookup sees only what the key holds, because its answer is reused for every URL with this
  // scheme and host.
  Url url;
  url.scheme = std::string(scheme);
  url.host = std::string(host);
  url.path = "/";
  ProxyUrl got = system_(url);
  std::lock_guard<std::mutex> lock(mu_);
  // A full map is emptied whole, which caps it at 256 entries; apart from that, an expired entry
  // stays until its key is stored again.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[key] = Entry{got, now + kLifetime};
  return got;
}

size_t Cache::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

namespace {
constexpr const char* kVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                      "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};
}  // namespace

Resolver::Resolver(std::function<ProxyUrl(const Url&)> system, std::function<Cache::Clock::time_point()> now,
                   std::function<std::string(const char*)> getenv)
    : getenv_(std::move(getenv)), cache_(std::move(system), std::move(now)) {}

bool Resolver::AnyVariableSet() const {
  for (const char* name : kVariables)
    if (!getenv_(name).empty()) return true;
  return false;
}

// An empty string in the result stands for a direct connection.
Result<std::string> Resolver::Proxy(const Url& url) {
  if (IsLoopback(url.Hostname())) return std::string();
  if (AnyVariableSet()) {
    std::call_once(env_once_, [this] {
      auto first = [this](const char* upper, const char* lower) {
        // The upper-case name wins; the lower-case one is read only when the first is empty.
        std::string v = getenv_(upper);
        return v.empty() ? getenv_(lower) : v;
      };
      env_.http_proxy = first("HTTP_PROXY", "http_proxy");
      env_.https_proxy = first("HTTPS_PROXY", "https_proxy");
      env_.no_proxy = first("NO_PROXY", "no_proxy");
    });
    return env_.ProxyFor(url);
  }
  // The scheme is lower-cased so that "HTTP" and "http" share a cache entry; the host is passed as
  // it stands, port included.
  ProxyUrl got = cache_.Get(AsciiLower(url.scheme), url.host);
  return got ? *got : std::string();
}

}  // namespace vesk::netproxy::internal
