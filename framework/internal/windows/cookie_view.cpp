/*
 * Decides when a store's hidden cookie view may close and when a closed store may be forgotten,
 * names session profiles, and converts cookies between the runtime's values and the platform type.
 * The two decisions are pure tests on state the caller gathers. The conversions mirror each other:
 * the epoch time point marks a session cookie in both directions, and an unknown same-site value
 * becomes Lax.
 */
#include "framework/internal/windows/cookie_view.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "framework/base/wall_time.h"

namespace vesk::windows {

cookieViewStep cookieViewCheck(const cookieViewState& s) {
  if (!s.hasView || s.unfinished) return cookieViewStep::kNothing;
  // Only an open store without a serving page needs the settling tests. With checked 2 and next 3
  // it retries, whatever lossless says.
  if (!s.pageServes && s.storeOpen) {
    if (s.checked != s.next) return cookieViewStep::kRetryLater;
    if (!s.lossless) return cookieViewStep::kKeep;
  }
  return cookieViewStep::kClose;
}

bool storeDroppable(bool closed, bool has_view, bool creating_view, bool unfinished) {
  return closed && !has_view && !creating_view && !unfinished;
}

std::string sessionProfile(std::string_view name, bool ephemeral, uint64_t number) {
  if (ephemeral) return fmt::format("ephemeral-{}", number);
  // The hash covers every byte of the exact name, including those past the 40 kept below. "w/rk"
  // and "w_rk" both keep "w_rk", so only the hash separates them.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  std::string kept;
  for (unsigned char c : name) {
    if (kept.size() == 40) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '(' || c == ')' || c == '+' || c == '~' || c == '@' || c == '#' || c == '$';
    kept.push_back(plain ? static_cast<char>(c) : '_');
  }
  // "s-" + 40 + "-" + 16 hex digits: 59 characters, ending in a digit.
  return fmt::format("s-{}-{:016x}", kept, hash);
}

platform::Cookie cookieOf(std::string name, std::string value, std::string domain, std::string path, double expires,
                          bool secure, bool http_only, int32_t same_site) {
  platform::Cookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  c.Domain = std::move(domain);
  c.Path = std::move(path);
  c.Secure = secure;
  c.HTTPOnly = http_only;
  c.SameSite = same_site == 0 ? "None" : same_site == 2 ? "Strict" : "Lax";
  // Beyond any calendar year, or no number at all: the cookie is kept as a
  // session cookie. A year the clock cannot hold is its last instant.
  constexpr double kLatest = 253402300799.0;  // 9999-12-31T23:59:59Z
  // isfinite comes first because NaN and infinity have no usable conversion.
  if (std::isfinite(expires) && expires > 0 && expires <= kLatest) c.Expires = vesk::ClampedUnixTime(expires);
  return c;
}

int32_t sameSiteValue(std::string_view text) {
  if (text == "None") return 0;
  if (text == "Strict") return 2;
  return 1;
}

double expiresValue(const platform::Cookie& c) {
  if (c.Expires == std::chrono::system_clock::time_point{}) return -1;
  return std::chrono::duration<double>(c.Expires.time_since_epoch()).count();
}

}  // namespace vesk::windows
