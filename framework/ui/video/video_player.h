// The UI's video player: plays one video from a playback engine, paced by the
// UI timers of the window that drives it, following the windows that show it,
// holding (pausing at the engine) a muted video nobody can see, and
// publishing a reactive status and position for views.
//
// Ownership: views and the application share the player. The engine's wake
// callback reaches only a small shared box, never the player, so an engine
// never keeps its player alive; a player let go unclosed closes its engine on
// a background task of the framework.
//
// THREAD-SAFETY: UI thread only, except wakeFn, which the engine calls from
// its own threads: it reads the wake callback under wakeMu and posts.
#ifndef FRAMEWORK_UI_VIDEO_VIDEO_PLAYER_H_
#define FRAMEWORK_UI_VIDEO_VIDEO_PLAYER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/media/media.h"
#include "framework/internal/platform/pip.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/scene/image.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/engine.h"
#include "framework/ui/image_element.h"
#include "framework/ui/video/decoder.h"

namespace vesk::ui::video {
class VideoPlayer;
}

namespace vesk::ui {

// The players shown in one window, kept in the window's engine.
struct videoList {
  std::vector<std::weak_ptr<video::VideoPlayer>> players;
};

}  // namespace vesk::ui

namespace vesk::ui::video {

struct videoStatus {
  bool playing = false;
  bool ready = false;
  bool buffering = false;
  bool ended = false;
  std::optional<Error> err;
  int64_t w = 0, h = 0;
  media::Duration dur{0};
  friend bool operator==(const videoStatus&, const videoStatus&) = default;
};

class VideoPlayer : public std::enable_shared_from_this<VideoPlayer> {
 public:
  // Background work of the framework: the discard clean-up runs there. Unset,
  // a thread of the video package's own, joined by joinVideoCloses.
  static std::function<void(std::function<void()>)>& background();

  static std::shared_ptr<VideoPlayer> NewEngineVideoPlayer(std::shared_ptr<media::Engine> eng);
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // ---- transport (ignored once closed, except the three setters) ----
  void Play();
  void Pause();
  void Seek(media::Duration position);
  VideoPlayer& SetMuted(bool on);
  void SetRate(double r);
  void SetVolume(double v);
  void Close();

  // ---- reads: tracked reads of the last published status ----
  bool IsPlaying() const;
  bool Ready() const;
  bool Buffering() const;
  bool Ended() const;
  std::optional<Error> Err() const;
  std::pair<int64_t, int64_t> Size() const;
  media::Duration Duration() const;
  // Subscribes to the 250 ms position steps; answers the exact position.
  media::Duration Position();
  // Untracked.
  bool Playing() const;
  bool Muted() const { return muted; }
  reactive::Signal<videoStatus> Status() const { return status; }

  // ---- the windows that show and drive it ----
  void attach(engine* w);
  void detach(engine* w);
  // By the window's place in the engine table: also for a window whose
  // engine is already gone.
  void detach(uint32_t slot, uint32_t serial);
  void drive(bool tickNow);
  void holdEngine();
  void hold(bool on);
  void schedule(std::chrono::nanoseconds delay);
  void tick();
  void tickEngine(Time now);
  void publish();
  void changed();
  void seekEngine(media::Duration d);
  media::Duration position();
  media::Duration duration();
  void wakeFn();
  void setWake(std::function<void()> fn);
  void cancelTick();
  // Whether the window is out of sight: hidden, or occluded without a hidden
  // signal.
  static bool out(engine& w);

  // ---- pictures ----
  void showPicture(const media::Picture& pic);
  void reviveBitmap();
  void resized();
  void repaint();

  // Made with the player, shared with the image elements that show it.
  std::shared_ptr<Bitmap> bmp = std::make_shared<Bitmap>();
  // The Video elements made for this player.
  std::vector<Element> views;
  engine* driver() const;
  std::vector<std::pair<uint32_t, uint32_t>> in;  // (slot, serial) per element
  std::function<void()> timer;
  reactive::Signal<videoStatus> status;
  reactive::Signal<media::Duration> pos;
  double rate = 1, volume = 1;
  bool muted = false, closed = false, paused = false, ended = false;
  std::optional<Error> err;
  std::shared_ptr<media::Engine> eng;
  bool loop = false;
  bool held = true;
  bool seen = false;
  bool ready = false;
  media::State state = media::StateOpening;
  Time seekUntil{}, seekLast{};
  bool sought = false;

  // ---- picture-in-picture (pip.cpp): nothing in the framework makes pip ----
  struct videoPiP {
    reactive::Signal<bool> active = reactive::NewSignal(false);
    bool autoOn = false;
    std::function<void()> restore;
    bool used = false;
    platform::PictureInPictureSurface* surface = nullptr;
    bool sentAuto = false;
    uint32_t winSlot = 0, winSerial = 0;
    platform::RectF frame;
    bool restoring = false;
  };
  std::unique_ptr<videoPiP> pip;
  void syncPiP();
  void placePiP(engine& w);
  void releasePiP();
  std::pair<bool, platform::RectF> pipFrame(engine& w);
  bool pipActive() const { return pip && pip->active.Peek(); }

  // ---- decoder mode (decoder.cpp); dec set means decoder mode ----
  struct resumeRec {
    bool rewind = false;
    bool first = false;
    std::chrono::nanoseconds base{0};
  };
  std::shared_ptr<struct videoDecode> dec;
  std::shared_ptr<scene::Image> first, cur, shows;
  std::chrono::nanoseconds firstDur{0}, cur_at{0}, curDur{0};
  int64_t head = 0, end = 0;  // media clock, ns
  Time at{}, due{};
  bool moving = false;
  std::shared_ptr<struct decodeRun> run;
  resumeRec resume;
  void tickDecoder(Time now);
  void start();
  void stopRun();
  void seekDecoder(std::chrono::nanoseconds target);
  std::optional<struct videoFrameRec> receive();
  void show(const std::shared_ptr<scene::Image>& img);
  void releaseImage(const std::shared_ptr<scene::Image>& img);
  void untilNext(Time now);
  // The decoder-mode branches of the common operations.
  void decoderPlay();
  void decoderClose();
  media::Duration decoderPosition();
  media::Duration decoderDuration();
  void advanceClock(Time now);
  void setDecoderWake(std::function<void()> fn);
  // Adopts a decoded picture as the bitmap's image.
  void Update(const std::shared_ptr<scene::Image>& img);

 private:
  VideoPlayer() = default;
  friend std::shared_ptr<VideoPlayer> newDecoderVideoPlayer(std::unique_ptr<VideoDecoder>, VideoFrame, bool);
  // The wake callback the engine's news reaches; shared with the engine's
  // callback so that it never holds the player.
  struct wakeBox {
    std::mutex mu;
    std::function<void()> wake;  // Guarded by mu.
  };
  std::shared_ptr<wakeBox> wake_ = std::make_shared<wakeBox>();
  // The driving window, by its place in the engine table.
  uint32_t eSlot_ = 0, eSerial_ = 0;
};

// The element showing |player| in the view being built; an empty image
// element without a player. Raises the made-outside-a-view misuse outside a
// view build.
ImageElement Video(const std::shared_ptr<VideoPlayer>& player);

// Joins the discard clean-ups started without a framework background runner.
void joinVideoCloses();
// How many of those clean-ups are kept for joinVideoCloses.
size_t videoClosesKept();
// Runs a closing job on the framework's background runner, else on a thread
// that joinVideoCloses joins.
void closeInBackground(std::function<void()> job);

}  // namespace vesk::ui::video

#endif  // FRAMEWORK_UI_VIDEO_VIDEO_PLAYER_H_
