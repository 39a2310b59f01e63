// The playback engine behind the UI's video player: one opened video that
// hands out pictures, reports its state and obeys transport calls.
//
// THREAD-SAFETY: every operation is called on the UI thread, except that an
// engine calls the function given to SetWake from any of its own threads.
// Engines ignore every call after their own Close.
#ifndef FRAMEWORK_INTERNAL_MEDIA_MEDIA_H_
#define FRAMEWORK_INTERNAL_MEDIA_MEDIA_H_

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"

namespace vesk::media {

using Duration = std::chrono::nanoseconds;
using Time = std::chrono::steady_clock::time_point;

enum class State : uint8_t {
  Opening = 0,    // no picture yet
  Ready = 1,      // pictures flow, not waiting
  Buffering = 2,  // waiting for data
  Ended = 3,
  Failed = 4,     // the error of State says why
};
inline constexpr State StateOpening = State::Opening;
inline constexpr State StateReady = State::Ready;
inline constexpr State StateBuffering = State::Buffering;
inline constexpr State StateEnded = State::Ended;
inline constexpr State StateFailed = State::Failed;

// Seconds as a platform framework reports them, in nanoseconds: NaN,
// infinities and anything not above 0 give 0 (unknown), a huge finite
// answer saturates instead of overflowing.
inline Duration FromSeconds(double s) {
  if (!std::isfinite(s) || s <= 0) return Duration(0);
  const double ns = s * 1e9;
  // 2^63: every smaller double converts without overflow.
  if (ns >= 9223372036854775808.0) return Duration::max();
  return Duration(static_cast<int64_t>(ns));
}

// One video frame. The pixels stay where the engine put them (a shared GPU
// texture, or NV12 planes in memory); RGBA reads them back only when a
// renderer needs them in memory.
struct Picture {
  std::shared_ptr<scene::Surface> Surface;
  int64_t W = 0, H = 0;
  // Fills and answers W x H x 4 bytes of RGBA, reusing |buf| when it is large
  // enough; nullopt when the pixels cannot be read. Unset: never readable.
  std::function<std::optional<std::vector<uint8_t>>(std::vector<uint8_t> buf)> RGBA;
};

// What Frame answers.
struct FrameResult {
  Picture picture;
  bool fresh = false;  // the picture changed since the previous call
  bool ok = false;     // false while no picture exists yet
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Stops playback and releases everything; called once.
  virtual Status Close() = 0;
  // Total length; 0 when unknown.
  virtual media::Duration Duration() = 0;
  // Called on every tick with the current time.
  virtual FrameResult Frame(Time now) = 0;
  // Polling period while playing; 0 or less: no periodic ticks.
  virtual media::Duration Interval() = 0;
  virtual void Pause() = 0;
  virtual void Play() = 0;
  virtual media::Duration Position() = 0;
  // Starts a seek to |d|.
  virtual void Seek(media::Duration d) = 0;
  virtual void SetLoop(bool on) = 0;
  virtual void SetMuted(bool on) = 0;
  // 1 is normal speed.
  virtual void SetRate(double r) = 0;
  // 0 to 1.
  virtual void SetVolume(double v) = 0;
  // |fn| is called from any thread whenever the engine has news; an empty
  // function removes it. It must not call back into the engine: it posts.
  virtual void SetWake(std::function<void()> fn) = 0;
  // Size of the last picture.
  virtual std::pair<int64_t, int64_t> Size() = 0;
  virtual std::pair<media::State, Status> State() = 0;
};

// An engine whose playing state is driven from elsewhere.
class Follower {
 public:
  virtual ~Follower() = default;
  // (playing, ok): when ok the player takes its paused flag from playing.
  virtual std::pair<bool, bool> Followed() = 0;
};

// An engine that can hand its native player to the system's
// picture-in-picture window.
class NativePlayer {
 public:
  virtual ~NativePlayer() = default;
  // The native player as a handle (a class cannot have a member of its own
  // name, hence the longer one).
  virtual uintptr_t NativePlayerHandle() = 0;
};

}  // namespace vesk::media

#endif  // FRAMEWORK_INTERNAL_MEDIA_MEDIA_H_
