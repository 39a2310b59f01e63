// Feeds subtitle URLs and file paths, as servers and libmpv hand them over,
// through the cache naming and the path and origin comparisons. Whatever the
// text, a cache name is 24 hexadecimal digits and a known extension inside the
// folder, a path equals itself and the comparisons are symmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/app/player_subtitles.h"
#include "framework/base/paths.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\n');
  const std::string a(in.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1));

  const std::string ext = orvan::app::subtitleExtFromURL(a);
  Check(ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt" || ext == "sub" || ext == "lrc" ||
        ext == "smi");
  const std::string path = orvan::app::subtitleCachePath("/cache", a);
  Check(vesk::DirName(path) == "/cache");
  const std::string name = vesk::BaseName(path);
  Check(name.size() == 25 + ext.size() && name[24] == '.');
  Check(name.find_first_not_of("0123456789abcdef") == 24);

  Check(orvan::app::sameSubPath(a, b) == orvan::app::sameSubPath(b, a));
  if (!a.empty()) Check(orvan::app::sameSubPath(a, a));
  Check(orvan::app::sameOriginURL(a, b) == orvan::app::sameOriginURL(b, a));
  return 0;
}
