/*
 * Makes an engine from a name, URL or bytes and wraps it in a player.
 */
#include "framework/ui/video/open.h"

namespace vesk::ui::video {

Result<std::shared_ptr<VideoPlayer>> open(const std::string& name, const std::string& url,
                                          std::optional<std::span<const uint8_t>> data, const engineOptions& o) {
  ASSIGN_OR_RETURN(auto eng, newEngine(name, url, data, o));
  return VideoPlayer::NewEngineVideoPlayer(std::move(eng));
}

// The address travels as |name|, which is used when |url| is empty.
Result<std::shared_ptr<VideoPlayer>> OpenURL(const std::string& url) { return open(url, "", std::nullopt); }

}  // namespace vesk::ui::video
