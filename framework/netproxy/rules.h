// Internal to netproxy: the rules that turn a desktop proxy list and bypass list
// into the answer for one URL, and the lookup cache.
#ifndef FRAMEWORK_NETPROXY_RULES_H_
#define FRAMEWORK_NETPROXY_RULES_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/http_client.h"
#include "framework/base/url.h"

namespace vesk::netproxy::internal {

// A proxy URL, or nullopt for a direct connection.
using ProxyUrl = std::optional<std::string>;

// Splits at ";", blanks, tabs, CR and LF, dropping empty entries.
std::vector<std::string_view> SplitList(std::string_view list);
// "*" matches any run of characters (dots included, possibly empty).
bool MatchGlob(std::string_view pattern, std::string_view text);
// "localhost", "*.localhost", 127.0.0.0/8 and ::1.
bool IsLoopback(std::string_view host);

struct ParsedProxy {
  ProxyUrl proxy;
  bool direct = false;  // the text said "direct"
};
// One proxy URL: http, https, socks5, socks5h (socks means socks5); only
// scheme, user information and host with port are kept.
ParsedProxy ProxyURL(std::string_view text);
// One list entry; an entry without "://" gets |default_scheme|.
ProxyUrl WinEntry(std::string_view entry, std::string_view default_scheme);
// The entry of |list| for |scheme|: "scheme=proxy", else the first bare entry,
// else the first "socks=" entry.
ProxyUrl WinProxy(std::string_view list, std::string_view scheme);
// Whether |host| matches an entry of the bypass list ("<local>", CIDR prefixes,
// host patterns with "*", ".suffix", entries with a port).
bool WinBypassed(std::string_view bypass, std::string_view host);
// A manual proxy list and bypass list applied to |url|.
ProxyUrl WinStatic(std::string_view list, std::string_view bypass, const Url& url);
// Whether |url| connects directly by GNOME's hosts to ignore, read as the
// desktop reads them: an address or a CIDR range matches addresses; a name
// matches itself and every name under it, written with or without "*." or "."
// in front; an entry with a port matches only a URL that names that port.
bool GnomeIgnored(const std::vector<std::string>& hosts, const Url& url);

// The desktop's answer for |url| (path "/"); direct when it cannot tell. Built per
// platform (system_linux.cpp, system_win.cpp).
ProxyUrl System(const Url& url);

// The per scheme-and-host cache of system answers. The system lookup runs with
// the mutex released: two threads may look the same key up at once, and the
// later store wins.
class Cache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLifetime{5000};
  static constexpr size_t kMaxEntries = 256;

  Cache(std::function<ProxyUrl(const Url&)> system, std::function<Clock::time_point()> now);
  ProxyUrl Get(std::string_view scheme, std::string_view host);
  size_t Size() const;

 private:
  struct Entry {
    ProxyUrl proxy;
    Clock::time_point until;
  };
  // Immutable after construction.
  const std::function<ProxyUrl(const Url&)> system_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, Entry, std::less<>> entries_;
};

// The whole choice: loopback, then the variables, then the cache. |getenv|
// reads one variable; the proxy variables themselves are read once, at their
// first use.
class Resolver {
 public:
  Resolver(std::function<ProxyUrl(const Url&)> system, std::function<Cache::Clock::time_point()> now,
           std::function<std::string(const char*)> getenv);
  Result<std::string> Proxy(const Url& url);

 private:
  bool AnyVariableSet() const;

  // Immutable after construction.
  const std::function<std::string(const char*)> getenv_;
  Cache cache_;
  std::once_flag env_once_;
  ProxyEnvironment env_;  // written once under env_once_
};

}  // namespace vesk::netproxy::internal

#endif  // FRAMEWORK_NETPROXY_RULES_H_
