/*
 * Splits saved session bytes into their fields and works out the scale of a placed web view, both
 * without keeping state.
 */
#include "framework/internal/platform/page_sessions.h"

namespace vesk::platform {

SessionState decodeSessionState(std::string_view data) {
  // The explicit length covers twelve characters and the version byte.
  constexpr std::string_view kHeader("vesk-session\x01", 13);
  if (!data.starts_with(kHeader)) return {};
  std::string_view rest = data.substr(kHeader.size());
  const size_t a = rest.find('\0');
  if (a == std::string_view::npos) return {};
  const std::string_view backend = rest.substr(0, a);
  rest = rest.substr(a + 1);
  const size_t b = rest.find('\0');
  if (b == std::string_view::npos) return {};
  return {std::string(backend), std::string(rest.substr(0, b)), std::string(rest.substr(b + 1)), true};
}

ViewScale webViewScale(const WebViewPlacement& p) {
  double w = p.Width, h = p.Height;
  // One unusable side discards both, so width and height always come from the same source.
  if (w <= 0 || h <= 0) w = p.Frame.W, h = p.Frame.H;
  if (w <= 0 || h <= 0) return {};
  return {p.Frame.W / w, p.Frame.H / h};
}

}  // namespace vesk::platform
