/*
 * Builds and reads the text names of video thumbnails. A tag joins size and modification time, as
 * signed hex, to the clean path, and parsing splits it again at the first colon. The two cache
 * keys hash a "v1|" line of their inputs, so a changed input gives another key.
 */
#include "app/internal/filesource/thumb_keys.h"

#include <openssl/sha.h>

#include <fmt/format.h>

#include "framework/base/str_util.h"

namespace orvan::filesource::internal {
namespace {

constexpr std::string_view kTagPrefix = "vthumb:";

// Signed hex: a negative value is written with a leading "-".
std::string SignedHex(int64_t v) {
  if (v >= 0) return fmt::format("{:x}", v);
  // Negates in unsigned arithmetic, where even the lowest int64_t has a magnitude; -1 becomes 1
  // and prints as "-1".
  uint64_t magnitude = ~static_cast<uint64_t>(v) + 1;
  return fmt::format("-{:x}", magnitude);
}

}  // namespace

int64_t UnixNanos(const TimePoint& t) {
  if (!t) return 0;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
}

std::string makeVideoThumbTag(const Entry& entry) {
  return fmt::format("{}{}-{}:{}", kTagPrefix, SignedHex(entry.Size), SignedHex(UnixNanos(entry.ModTime)),
                     CleanPath(entry.Path));
}

std::optional<VideoThumbTag> parseVideoThumbTag(std::string_view tag) {
  if (tag.size() < kTagPrefix.size() || !tag.starts_with(kTagPrefix)) return std::nullopt;
  std::string_view rest = tag.substr(kTagPrefix.size());
  // A version never starts with "/", so a leading slash means a tag that carries the path alone.
  if (rest.starts_with('/')) return VideoThumbTag{"", CleanPath(rest)};
  // The first colon ends the version; later ones belong to the path, as in "3e8-0:/a:b.mkv".
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon + 1 == rest.size()) return std::nullopt;
  return VideoThumbTag{std::string(rest.substr(0, colon)), CleanPath(rest.substr(colon + 1))};
}

int ThumbWidthBucket(int64_t width) { return width <= 720 ? 640 : 960; }

std::string Sha256Hex16(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  out.reserve(32);
  for (int i = 0; i < 16; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string stableThumbKey(std::string_view base_url, std::string_view path, std::string_view version,
                           int width) {
  return Sha256Hex16(fmt::format("v1|{}|{}|{}|{}", vesk::TrimSpace(base_url), CleanPath(path), version, width));
}

std::string thumbFlightKey(std::string_view source, int64_t size, int64_t mod_ns, int width) {
  return Sha256Hex16(fmt::format("v1|{}|{}|{}|{}", source, size, mod_ns, width));
}

}  // namespace orvan::filesource::internal
