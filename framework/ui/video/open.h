// Opening videos: a URL or a file path becomes a VideoPlayer on the system's
// playback engine (GStreamer on Linux, Media Foundation on Windows).
#ifndef FRAMEWORK_UI_VIDEO_OPEN_H_
#define FRAMEWORK_UI_VIDEO_OPEN_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/base/error.h"
#include "framework/internal/media/media.h"
#include "framework/ui/video/sniff/container.h"
#include "framework/ui/video/video_player.h"

namespace vesk::ui::video {

// How an engine is made; tests send the sound nowhere.
struct engineOptions {
  std::string audioSink;  // an element name; empty: the system's
  bool unsynced = false;  // pictures as fast as they decode (benchmarks)
};

// Opens |url| (a URL or a local path). Failures found while opening come back
// here; those found later reach the player as a failed state.
Result<std::shared_ptr<VideoPlayer>> OpenURL(const std::string& url);

// Bytes are used when |data| is given (empty bytes fail at once), else |url|
// when set, else |name|; error texts name |name|.
Result<std::shared_ptr<VideoPlayer>> open(const std::string& name, const std::string& url,
                                          std::optional<std::span<const uint8_t>> data, const engineOptions& o = {});
Result<std::shared_ptr<media::Engine>> newEngine(const std::string& name, const std::string& url,
                                                 std::optional<std::span<const uint8_t>> data,
                                                 const engineOptions& o = {});

// The container name of in-memory bytes (sniff/container.h).
using sniff::containerName;

}  // namespace vesk::ui::video

#endif  // FRAMEWORK_UI_VIDEO_OPEN_H_
