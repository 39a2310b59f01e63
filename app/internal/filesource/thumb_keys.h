// The names of video thumbnails: the image tag a video item carries, the key the
// image cache keeps across restarts, and the key that joins concurrent requests
// for one frame.
#ifndef APP_INTERNAL_FILESOURCE_THUMB_KEYS_H_
#define APP_INTERNAL_FILESOURCE_THUMB_KEYS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/internal/filesource/remote_fs.h"

namespace orvan::filesource::internal {

// "vthumb:<size hex>-<mtime ns hex>:<clean path>"; an unknown time counts as 0.
std::string makeVideoThumbTag(const Entry& entry);

struct VideoThumbTag {
  std::string version;  // Empty for a tag without one.
  std::string path;     // CleanPath form.
};
// nullopt when |tag| is not a video thumbnail tag.
std::optional<VideoThumbTag> parseVideoThumbTag(std::string_view tag);

// 640 for widths up to 720, else 960.
int ThumbWidthBucket(int64_t width);

// 32 hex digits that depend only on the share, the file, its version and the
// width bucket.
std::string stableThumbKey(std::string_view base_url, std::string_view path, std::string_view version,
                           int width);
// 32 hex digits naming one extraction: source identity, size, mtime, width.
std::string thumbFlightKey(std::string_view source, int64_t size, int64_t mod_ns, int width);

// Nanoseconds since 1970 of |t|; 0 when unknown.
int64_t UnixNanos(const TimePoint& t);
// Lower-case hex of the first 16 bytes of the SHA-256 of |text|.
std::string Sha256Hex16(std::string_view text);

}  // namespace orvan::filesource::internal

#endif  // APP_INTERNAL_FILESOURCE_THUMB_KEYS_H_
