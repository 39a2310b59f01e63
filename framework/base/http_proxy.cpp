// Proxies: the choice from the environment and the NO_PROXY rules.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "framework/base/http_client.h"
#include "framework/base/http_parse.h"
#include "framework/base/ip.h"
#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace vesk {

// Accepts the literal name or an address, with or without brackets; other names are not resolved.
// ProxyFor and the redirect loop both use it to keep loopback requests off a proxy.
bool IsLoopbackHost(std::string_view hostname) {
  if (hostname == "localhost") return true;
  std::string host(hostname);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::array<unsigned char, 16> a{};
  bool v4 = false;
  if (!ParseIp(host, &a, &v4)) return false;
  constexpr std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (a == kLoopback6) return true;
  // An IPv4 address (kept IPv4-mapped), written either way: 127/8.
  bool mapped = a[10] == 0xff && a[11] == 0xff;
  for (int k = 0; k < 10; ++k) mapped = mapped && a[k] == 0;
  return mapped && a[12] == 127;
}

namespace {

// A variable set to the empty string counts as unset, so an empty upper-case one still lets the
// lower-case one apply.
std::string FirstEnv(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v != nullptr && *v != '\0') return v;
  v = std::getenv(lower);
  if (v != nullptr && *v != '\0') return v;
  return {};
}

// The caller passes only entries that contain a slash. A host that is a name fails ParseIp and so
// matches no range.
bool InCidr(const std::string& host, std::string_view cidr) {
  size_t slash = cidr.find('/');
  std::string net(cidr.substr(0, slash));
  if (slash + 1 >= cidr.size()) return false;  // "10.0.0.0/": no prefix length
  const std::string_view len_text = cidr.substr(slash + 1);
  if (len_text.front() < '0' || len_text.front() > '9') return false;  // no sign
  auto len = ParseInt<int>(len_text);
  if (!len || *len > 128) return false;
  int bits = *len;
  std::array<unsigned char, 16> a{}, b{};
  bool a4 = false, b4 = false;
  if (!ParseIp(host, &a, &a4) || !ParseIp(net, &b, &b4)) return false;
  if (a4 != b4) return false;
  // IPv4 prefixes count from byte 12 of the mapped form: /8 becomes 104 bits, /32 becomes 128, and
  // /33 becomes 129 and is refused below.
  if (b4) bits += 96;
  if (bits > 128) return false;
  for (int i = 0; i < bits; ++i) {
    // Walks from the most significant bit down: bit 100 is byte 12, shift 3.
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
  }
  return true;
}

// Fills in the scheme's default port, so the entry "example.com:443" also matches an https URL
// that names no port.
std::string EffectivePort(const Url& url) {
  std::string port = url.Port();
  if (!port.empty()) return port;
  return url.scheme == "https" ? "443" : "80";
}

bool NoProxyMatches(std::string_view list, const Url& url) {
  std::string host = AsciiLower(url.Hostname());
  std::string port = EffectivePort(url);
  size_t pos = 0;
  // The last entry sets |pos| to size + 1, which ends the loop; an empty list makes one pass over
  // an empty entry.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = AsciiLower(internal::TrimHeaderSpace(list.substr(pos, comma - pos)));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (InCidr(host, entry)) return true;
      continue;
    }
    // An entry may end in ":port"; an IPv6 literal only in brackets.
    std::string entry_port;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      // The port has to be taken before |entry| is cut down: "[::1]:8080" yields port "8080" and
      // then host "::1".
      if (close + 1 < entry.size() && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // Exactly one colon means host and port; a bare "::1" has more and is kept whole as the
      // host.
      size_t colon = entry.find(':');
      entry_port = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (entry.empty()) continue;  // only a port, or "[]": names no host
    if (!entry_port.empty() && entry_port != port) continue;
    // "*.example.com" becomes ".example.com", which matches subdomains but not example.com itself.
    if (entry.starts_with("*.")) entry = entry.substr(1);
    if (entry.front() == '.') {
      if (host.size() > entry.size() && host.ends_with(entry)) return true;
      continue;
    }
    if (host == entry) return true;
    // The character before the suffix must be a dot: "example.com" covers api.example.com but not
    // badexample.com. The size test keeps that index in range.
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  ProxyEnvironment env;
  env.http_proxy = FirstEnv("HTTP_PROXY", "http_proxy");
  env.https_proxy = FirstEnv("HTTPS_PROXY", "https_proxy");
  env.no_proxy = FirstEnv("NO_PROXY", "no_proxy");
  return env;
}

// An empty result means a direct connection. The exemptions come before the address is parsed, so
// a malformed proxy setting fails only the requests that would have used it.
Result<std::string> ProxyEnvironment::ProxyFor(const Url& url) const {
  if (IsLoopbackHost(url.Hostname())) return std::string();
  if (url.scheme != "https" && url.scheme != "http") return std::string();
  const std::string& raw = url.scheme == "https" ? https_proxy : http_proxy;
  if (raw.empty() || NoProxyMatches(no_proxy, url)) return std::string();
  std::string text = raw;
  std::string shown;
  if (text.find("://") == std::string::npos) {
    constexpr std::string_view kScheme = "http://";
    text = std::string(kScheme) + text;
    // The redactor knows a password only inside a URL with its scheme.
    shown = RedactSecrets(text).substr(kScheme.size());
  } else {
    shown = RedactSecrets(raw);
  }
  auto parsed = Url::Parse(text);
  if (!parsed) return Fail(Error::Wrap(ErrorCode::kInvalidArgument, parsed.error(),
                                       fmt::format("invalid proxy address {}", Quote(shown))));
  if (parsed->host.empty() ||
      (parsed->scheme != "http" && parsed->scheme != "https" && !parsed->scheme.starts_with("socks")))
    return Failf(ErrorCode::kInvalidArgument, "invalid proxy address {}", Quote(shown));
  return parsed->String();
}

ProxyFunc ProxyFromEnvironment() {
  ProxyEnvironment env = ProxyEnvironment::FromProcess();
  if (env.http_proxy.empty() && env.https_proxy.empty()) return nullptr;
  // The closure holds its own copy of the settings, so later changes to the process environment do
  // not reach it.
  return [env](const Url& url) { return env.ProxyFor(url); };
}

}  // namespace vesk
