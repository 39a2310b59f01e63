// Names come from any share; none may crash the recognisers or read out of range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/internal/filesource/media_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan::filesource;
  std::string name(reinterpret_cast<const char*>(data), size);
  (void)internal::parseMediaFilename(name);
  Entry video{"/" + name, name, false, 0, std::nullopt};
  std::vector<Entry> listing = {video, {"/" + name + ".en.srt", name + ".en.srt", false, 0, std::nullopt},
                                {"/poster.jpg", "poster.jpg", false, 0, std::nullopt}};
  (void)internal::matchSidecarSubtitles(video, listing);
  (void)internal::findFolderArtwork(listing, name);
  return 0;
}
