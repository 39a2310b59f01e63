// Decoder playback: a VideoPlayer that takes its pictures from a VideoDecoder
// keeps its own media clock and runs the decoder on a background task that
// stays up to two frames ahead. Graph decoders decode only when asked while
// no main-thread host is recorded, and the player runs graph jobs (work handed
// to the main thread) while it waits for such a task.
//
// THREAD-SAFETY: the decoder is used by its task only (and by the UI thread
// while no task runs: seeking). Graph jobs may be posted from any thread.
#ifndef FRAMEWORK_UI_VIDEO_DECODER_H_
#define FRAMEWORK_UI_VIDEO_DECODER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"
#include "framework/ui/graph_host.h"

namespace vesk::ui::video {

class VideoPlayer;

struct VideoFrame {
  std::shared_ptr<const scene::Picture> Image;
  std::chrono::nanoseconds Duration{0};  // 0 or less shows for 100 ms
};

// The error a decoder's Next answers at the end of the stream.
const Error& endOfStream();
bool isEndOfStream(const Error& e);

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  virtual Result<VideoFrame> Next() = 0;
  virtual Status Rewind() = 0;
};
// A decoder that can jump: Seek answers the position of the frame the next
// Next returns.
class VideoSeeker {
 public:
  virtual ~VideoSeeker() = default;
  virtual Result<std::chrono::nanoseconds> Seek(std::chrono::nanoseconds position) = 0;
};
class VideoDurationer {
 public:
  virtual ~VideoDurationer() = default;
  virtual std::chrono::nanoseconds Duration() = 0;
};
class VideoCloser {
 public:
  virtual ~VideoCloser() = default;
  virtual Status Close() = 0;
};

// How long a frame shows.
std::chrono::nanoseconds videoDuration(std::chrono::nanoseconds d);

// Hands |fn| to whoever waits in waitGraph; answers once it has run.
void runGraphJob(std::function<void()> fn);

// A player in decoder mode. |first| is the decoder's first frame, already
// taken; its image becomes the bitmap's first picture.
std::shared_ptr<VideoPlayer> newDecoderVideoPlayer(std::unique_ptr<VideoDecoder> d, VideoFrame first,
                                                   bool graph);

// Looping of a decoder-mode player (nothing in the framework turns it on).
void setDecoderLoop(VideoPlayer& p, bool on);
// Whether the player's running task decodes only when asked.
bool asksForFrames(const VideoPlayer& p);

}  // namespace vesk::ui::video

#endif  // FRAMEWORK_UI_VIDEO_DECODER_H_
