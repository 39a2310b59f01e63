/*
 * Translates URLs and origins between an application scheme and an http host ending in
 * ".localhost". Every mapping depends on AppHost, which lower-cases the host, drops the suffix and
 * offers ever shorter tails to the caller's predicate. WebURLOf also runs its own result back
 * through AppHost, so it answers with a web form only if that form splits into the same scheme and
 * host again.
 */
#include "framework/internal/schemehost/scheme_urls.h"

#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace vesk::schemehost {
namespace {

constexpr std::string_view kSuffix = ".localhost";

// Upper-case letters fail here, so callers lower-case a host before testing it.
bool validLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

bool validHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!validLabel(label)) return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot start equals the size, so the next label is empty and "x." is refused.
    start = dot + 1;
  }
}

SplitHost AppHost(std::string_view web_host, const SchemePredicate& is_app) {
  const std::string lower = AsciiLower(web_host);
  // The strict length test refuses a bare ".localhost", which would leave no name to search.
  if (lower.size() <= kSuffix.size() || !lower.ends_with(kSuffix)) return {};
  const std::string_view name = std::string_view(lower).substr(0, lower.size() - kSuffix.size());
  if (name.empty()) return {};
  size_t start = 0;
  for (;;) {
    const std::string_view candidate = name.substr(start);
    if (is_app(candidate)) {
      // The whole name is a scheme, so there is no host part and "localhost" stands in for it.
      if (start == 0) return {std::string(candidate), "localhost", true};
      // The dot before the scheme ends the host.
      const std::string_view host = name.substr(0, start - 1);
      if (!validHost(host)) return {};
      return {std::string(candidate), std::string(host), true};
    }
    const size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

std::string WebURLOf(std::string_view raw, std::string_view web_scheme, const SchemePredicate& is_app) {
  auto parsed = Url::Parse(raw);
  if (!parsed || !parsed->opaque.empty() || parsed->has_user) return std::string(raw);
  Url u = std::move(*parsed);
  if (u.scheme.empty() || !is_app(u.scheme)) return std::string(raw);
  const std::string host = AsciiLower(u.host);
  // u.host still carries any port, so "x:8080" is refused here because of its colon.
  if (host != "localhost" && !validHost(host)) return std::string(raw);
  const std::string web_host =
      host == "localhost" ? u.scheme + std::string(kSuffix) : host + "." + u.scheme + std::string(kSuffix);
  // Scheme names may hold dots, so another split of the same web host could
  // win on the way back; such a URL has no web form of its own.
  const SplitHost back = AppHost(web_host, is_app);
  if (!back.ok || back.scheme != u.scheme || back.host != host) return std::string(raw);
  u.scheme = std::string(web_scheme);
  u.host = web_host;
  return u.String();
}

std::string AppURLOf(std::string_view raw, std::string_view web_scheme, const SchemePredicate& is_app) {
  auto parsed = Url::Parse(raw);
  if (!parsed || parsed->scheme != web_scheme || parsed->has_user || !parsed->Port().empty()) return std::string(raw);
  Url u = std::move(*parsed);
  // A host ending in ":" carries an empty port, which is a port all the same.
  if (u.host.find(':') != std::string::npos) return std::string(raw);
  // AppHost lower-cases the name, so a mapped URL has a lower-case host; path, query and fragment
  // stay in u as parsed.
  const SplitHost split = AppHost(u.Hostname(), is_app);
  if (!split.ok) return std::string(raw);
  u.scheme = split.scheme;
  u.host = split.host;
  return u.String();
}

std::string AppOrigin(std::string_view origin, const SchemePredicate& is_app) {
  auto u = Url::Parse(origin);
  if (!u || u->scheme != "http" || u->has_user || u->host.find(':') != std::string::npos || !u->opaque.empty())
    return std::string(origin);
  if (!u->path.empty() && u->path != "/") return std::string(origin);
  const SplitHost split = AppHost(u->Hostname(), is_app);
  if (!split.ok) return std::string(origin);
  // Built from scheme and host alone, which is how a lone "/" disappears.
  return split.scheme + "://" + split.host;
}

}  // namespace vesk::schemehost
