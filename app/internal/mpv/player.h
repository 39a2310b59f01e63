// One playback on a libmpv core.
//
// THREAD-SAFETY: every method may be called from any thread at any time, also
// before the file has loaded and after Close; after Close every operation does
// nothing (CommandAsync then fails with "mpv: player closed"). The OnUpdate
// callback runs on the player's event task, never on the caller's thread, and
// must not block for long. The event task is the only one that waits on and
// destroys the core; commands hold handle_mu_ shared while they call into it.
//
// Close waits at most 3 s for the event task. Once Close has begun no new
// callback starts; one already running may outlast the wait, and it keeps the
// core and its copy of OnUpdate (with what that captured) alive until it
// returns. A caller of Close (or of the destructor) must therefore not hold any
// lock that OnUpdate takes: that costs the full 3 s, and the callback then runs
// on beside the caller. OnUpdate may itself close or destroy the Player; Close
// then returns at once and the task ends when the callback returns.
//
// Destroying a Player closes it. The video window given as WID belongs to the
// caller and outlives the Player.
#ifndef APP_INTERNAL_MPV_PLAYER_H_
#define APP_INTERNAL_MPV_PLAYER_H_

#include <memory>
#include <string>
#include <vector>

#include "app/internal/mpv/player_state.h"
#include "app/internal/mpv/snapshot.h"
#include "framework/base/error.h"

namespace orvan::mpv {

using vesk::Error;
using vesk::ErrorCode;
using vesk::Fail;
using vesk::Result;
using vesk::Status;

namespace internal {
class PlayerCore;
// True where libmpv draws through Direct3D (Windows).
bool UsesDirect3D();
}

class Player {
 public:
  // Creates, configures and starts a core, then asks it to load |opts.URL|. A
  // stream that cannot be played is no failure here: it arrives as Err of a
  // snapshot.
  static Result<std::unique_ptr<Player>> Open(OpenOptions opts);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // A copy of the current state; after Close, the last state.
  mpv::Snapshot Snapshot() const;

  void Play();
  void Pause();
  void TogglePause();
  // |position| in nanoseconds; negative seeks to 0.
  void Seek(int64_t position);
  void SetVolume(double v);
  void SetMuted(bool muted);
  void SetSpeed(double v);
  void SetAudioTrack(int id);
  void SetSubtitleTrack(int id);
  void SetSubDelay(double seconds);
  void SetSubScale(double v);
  void SetAudioDelay(double seconds);
  void SetDeinterlace(bool on);
  // "cover", "stretch", anything else fits.
  void SetAspectMode(const std::string& mode);
  void ShowOSD(const std::string& text, int duration_ms);
  void AddExternalSubtitle(const std::string& url, const std::string& title, const std::string& lang,
                           bool select);
  // |regions| in DIPs of the video window; |scale| DIP to pixel.
  void SetBlurRegions(const std::vector<CutoutDIP>& regions, double scale);
  // The blur shader's option string sent last; empty before the first, and
  // always without a blur shader.
  std::string BlurOptsForTesting() const;
  // libmpv's value of property |name| as text; empty once closed.
  std::string PropertyForTesting(const std::string& name) const;
  Status CommandAsync(const std::vector<std::string>& words);
  // Safe from several threads at once; returns when the core is gone or after
  // 3 s (at once from inside OnUpdate).
  void Close();

 private:
  explicit Player(std::shared_ptr<internal::PlayerCore> core) : core_(std::move(core)) {}
  std::shared_ptr<internal::PlayerCore> core_;
};

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_PLAYER_H_
