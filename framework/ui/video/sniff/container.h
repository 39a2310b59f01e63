// The container of a video handed over as bytes, told from its first bytes.
// Values; any thread.
#ifndef FRAMEWORK_UI_VIDEO_SNIFF_CONTAINER_H_
#define FRAMEWORK_UI_VIDEO_SNIFF_CONTAINER_H_

#include <cstdint>
#include <span>
#include <string>

namespace vesk::ui::video::sniff {

// The name that tells a media framework the container of a byte stream:
// "data.mov" for an ISO header of brand "qt  ", "data.webm" for the EBML
// signature 1A 45 DF A3, else "data.mp4". Never reads past |head|.
std::string containerName(std::span<const uint8_t> head);

}  // namespace vesk::ui::video::sniff

#endif  // FRAMEWORK_UI_VIDEO_SNIFF_CONTAINER_H_
