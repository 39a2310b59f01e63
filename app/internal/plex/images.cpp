// Image URLs and the token rule for server URLs.
#include <fmt/format.h>

#include "app/internal/emby/client.h"
#include "app/internal/plex/backend.h"
#include "framework/base/str_util.h"

namespace orvan::plex {

namespace {
bool IsAbsoluteHTTP(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }
}  // namespace

std::string Backend::plexURLWithToken(std::string_view raw) const {
  // One call yields both values, so the token belongs to this address even if the session changes
  // meanwhile.
  const auto [base, token] = endpoint();
  if (base.empty() || raw.empty()) return "";
  std::string url;
  // A relative path is put on the base itself, so only an absolute URL needs the origin check.
  bool same_origin = true;
  if (IsAbsoluteHTTP(raw)) {
    url = raw;
    same_origin = emby::sameOriginRaw(raw, base);
  } else {
    url = base;
    if (!raw.starts_with('/')) url += '/';
    url += raw;
  }
  // The token goes only to the server it belongs to.
  if (!same_origin || token.empty() || vesk::AsciiLower(url).find("x-plex-token=") != std::string::npos) return url;
  // With the token "tok", "/a" gets "?X-Plex-Token=tok" and "/a?k=1" gets "&X-Plex-Token=tok". The
  // token is escaped because it may hold characters that would end the value.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "X-Plex-Token=" + vesk::QueryEscape(token);
  return url;
}

std::string Backend::ImageURL(std::string_view, std::string_view, std::string_view image_tag, int64_t max_width,
                              int64_t max_height) const {
  auto [base, token] = endpoint();
  if (image_tag.empty() || base.empty()) return "";
  // With no size asked for, the image is fetched directly and not through the transcoder.
  if (max_width <= 0 && max_height <= 0) return plexURLWithToken(image_tag);
  // A missing side takes the value of the other, so 300 by 0 asks for 300 by 300.
  const int64_t width = max_width > 0 ? max_width : max_height;
  const int64_t height = (max_height <= 0 && max_width > 0) ? max_width : max_height;
  vesk::QueryValues q;
  q.Set("url", std::string(image_tag));
  q.Set("width", fmt::format("{}", width));
  q.Set("height", fmt::format("{}", height));
  q.Set("minSize", "1");
  q.Set("upscale", "1");
  if (!token.empty()) q.Set("X-Plex-Token", std::move(token));
  return base + "/photo/:/transcode?" + q.Encode();
}

std::string Backend::ChapterImageURL(std::string_view, int64_t, std::string_view image_tag, int64_t max_width,
                                     int64_t max_height) const {
  return ImageURL("", "Chapter", image_tag, max_width, max_height);
}

std::string Backend::UserImageURL(std::string_view, std::string_view image_tag, int64_t size) const {
  if (image_tag.empty()) return "";
  // An account picture lives on another host and gets no token.
  if (IsAbsoluteHTTP(image_tag)) return std::string(image_tag);
  // The size bounds both sides, and a size of 0 leads to the unscaled image.
  return ImageURL("", "Primary", image_tag, size, size);
}

}  // namespace orvan::plex
