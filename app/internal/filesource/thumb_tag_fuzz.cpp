// Image tags come back from the page in image requests. A thumbnail tag names a
// path inside the share, whatever the page puts in it, and a tag this side wrote
// reads back as the file it was written for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/filesource/thumb_keys.h"

namespace {

bool Clean(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find("//") != std::string::npos || path.find('\\') != std::string::npos)
    return false;
  for (size_t at = 0; at != std::string::npos;) {
    size_t next = path.find('/', at + 1);
    std::string_view part = std::string_view(path).substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (part == "." || part == "..") return false;
    at = next;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan::filesource;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto tag = internal::parseVideoThumbTag(in)) {
    if (!Clean(tag->path) || tag->version.find(':') != std::string::npos) std::abort();
  }
  // Entries carry paths in clean form; cleaning trims blanks, so it is not
  // idempotent on every text, only on the paths it leaves alone.
  if (CleanPath(in) != in) return 0;
  int64_t bytes = 0;
  for (size_t i = 0; i < 8 && i < size; ++i) bytes = static_cast<int64_t>(static_cast<uint64_t>(bytes) << 8 | data[i]);
  Entry entry{std::string(in), "", false, bytes, std::nullopt};
  auto back = internal::parseVideoThumbTag(internal::makeVideoThumbTag(entry));
  if (!back || back->path != entry.Path || back->version.empty()) std::abort();
  return 0;
}
