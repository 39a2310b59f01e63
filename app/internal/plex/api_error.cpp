#include "app/internal/plex/api_error.h"

#include <string_view>

#include <fmt/format.h>

#include "framework/base/numbers.h"

namespace orvan::plex {

namespace {

constexpr std::string_view kPrefix = "plex HTTP ";

// The status of a level whose own text was made by ToError. Wraps put their
// text before the cause's, so only the innermost levels can start this way.
std::optional<int64_t> OwnStatus(const std::string& text) {
  std::string_view t = text;
  if (!t.starts_with(kPrefix)) return std::nullopt;
  t.remove_prefix(kPrefix.size());
  size_t n = 0;
  while (n < t.size() && n < 4 && t[n] >= '0' && t[n] <= '9') ++n;
  if (n == 0 || (n < t.size() && t[n] != ':')) return std::nullopt;
  auto v = vesk::ParseInt<int64_t>(t.substr(0, n));
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

vesk::Error ToError(const emby::APIError& e) {
  vesk::ErrorCode code = vesk::ErrorCode::kOther;
  if (e.StatusCode == 404) code = vesk::ErrorCode::kNotFound;
  if (e.StatusCode == 401 || e.StatusCode == 403) code = vesk::ErrorCode::kPermissionDenied;
  if (e.Message.empty()) return vesk::Error(code, fmt::format("plex HTTP {}", e.StatusCode));
  return vesk::Error(code, fmt::format("plex HTTP {}: {}", e.StatusCode, e.Message));
}

std::optional<int64_t> APIStatus(const vesk::Error& e) {
  for (const vesk::Error* level = &e; level != nullptr; level = level->Cause()) {
    if (auto s = OwnStatus(level->Message())) return s;
  }
  return std::nullopt;
}

}  // namespace orvan::plex
