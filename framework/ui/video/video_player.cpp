#include "framework/ui/video/video_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <thread>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/owner.h"
#include "framework/ui/element.h"
#include "framework/ui/window_host.h"

namespace vesk::ui::video {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kStep = milliseconds(250);

// Discard clean-ups started without a framework runner. A finished one is
// joined when the next starts, so a long session keeps no thread of each
// player it dropped; the rest are joined at the end.
struct closer {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
struct closers {
  std::mutex mu;
  std::list<closer> threads;  // Guarded by mu.
};
closers& Closers() {
  static closers* c = new closers;
  return *c;
}

bool stopped(media::State s) { return s == media::StateEnded || s == media::StateFailed; }

// The longest tick delay: far beyond any playback, yet still safe to add to
// a clock reading.
constexpr int64_t kLongestDelay = 1'000'000'000'000'000'000;

// The interval divided by the rate, in whole nanoseconds, saturated.
nanoseconds perRate(nanoseconds interval, double rate) {
  const double q = static_cast<double>(interval.count()) / rate;
  if (!(q > 0)) return nanoseconds(0);
  if (q >= static_cast<double>(kLongestDelay)) return nanoseconds(kLongestDelay);
  return nanoseconds(static_cast<int64_t>(q));
}

std::shared_ptr<videoList> videosOf(engine& w) {
  if (!w.videos) {
    w.videos = std::make_shared<videoList>();
    const uint32_t slot = w.slot, serial = w.serial;
    w.framed.push_back([slot, serial] {
      engine* en = engineAt(slot, serial);
      if (!en || !en->videos) return;
      auto players = en->videos->players;
      for (auto& weak : players) {
        if (auto p = weak.lock()) p->placePiP(*en);
      }
    });
  }
  return w.videos;
}

}  // namespace

std::function<void(std::function<void()>)>& VideoPlayer::background() {
  static std::function<void(std::function<void()>)> fn;
  return fn;
}

void joinVideoCloses() {
  std::list<closer> all;
  {
    std::lock_guard l(Closers().mu);
    all.swap(Closers().threads);
  }
  for (auto& c : all) {
    if (c.thread.joinable()) c.thread.join();
  }
}

size_t videoClosesKept() {
  std::lock_guard l(Closers().mu);
  return Closers().threads.size();
}

std::shared_ptr<VideoPlayer> VideoPlayer::NewEngineVideoPlayer(std::shared_ptr<media::Engine> eng) {
  std::shared_ptr<VideoPlayer> p(new VideoPlayer());
  p->bmp->img = std::make_shared<scene::Image>();
  p->status = reactive::NewSignalFunc(videoStatus{}, [](const videoStatus& a, const videoStatus& b) {
    return a == b;
  });
  p->pos = reactive::NewSignal(media::Duration(0));
  p->status.OwnedWrite();
  p->pos.OwnedWrite();
  p->eng = std::move(eng);
  p->held = true;
  std::shared_ptr<wakeBox> box = p->wake_;
  p->eng->SetWake([box] {
    std::function<void()> w;
    {
      std::lock_guard l(box->mu);
      w = box->wake;
    }
    if (w) w();
  });
  p->publish();
  return p;
}

VideoPlayer::~VideoPlayer() {
  if (!closed && dec) decoderClose();
  if (closed || !eng) return;
  // The engine closes behind the surface's back: no picture-in-picture may
  // go on showing its native player.
  releasePiP();
  setWake(nullptr);
  std::shared_ptr<media::Engine> e = std::move(eng);
  closeInBackground([e] {
    e->SetWake(nullptr);
    (void)e->Close();
  });
}

void closeInBackground(std::function<void()> job) {
  if (auto& bg = VideoPlayer::background()) {
    bg(std::move(job));
    return;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<closer> finished;
  {
    std::lock_guard l(Closers().mu);
    auto& all = Closers().threads;
    for (auto it = all.begin(); it != all.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), all, it);
      it = next;
    }
    all.push_back({std::thread([job = std::move(job), done] {
                     job();
                     done->store(true);
                   }),
                   done});
  }
  for (auto& c : finished) c.thread.join();
}

engine* VideoPlayer::driver() const { return eSlot_ ? engineAt(eSlot_, eSerial_) : nullptr; }

void VideoPlayer::wakeFn() {
  std::function<void()> w;
  {
    std::lock_guard l(wake_->mu);
    w = wake_->wake;
  }
  if (w) w();
}

void VideoPlayer::setWake(std::function<void()> fn) {
  // In decoder mode the task's wake lives with the decoder.
  if (dec) {
    setDecoderWake(std::move(fn));
    return;
  }
  std::lock_guard l(wake_->mu);
  wake_->wake = std::move(fn);
}

void VideoPlayer::cancelTick() {
  if (!timer) return;
  auto t = std::move(timer);
  timer = nullptr;
  t();
}

bool VideoPlayer::out(engine& w) {
  if (w.hiddenSig) return w.hiddenSig->Peek();
  auto* ws = dynamic_cast<windowStateHost*>(w.h);
  return ws && ws->occluded();
}

// ---- windows ----

void VideoPlayer::attach(engine* w) {
  if (!w) return;
  in.emplace_back(w->slot, w->serial);
  auto list = videosOf(*w);
  const bool listed = std::any_of(list->players.begin(), list->players.end(),
                                  [this](const std::weak_ptr<VideoPlayer>& p) { return p.lock().get() == this; });
  if (!listed) list->players.push_back(weak_from_this());
  if (!w->reduceChanged) {
    const uint32_t slot = w->slot, serial = w->serial;
    w->reduceChanged = [slot, serial] {
      engine* en = engineAt(slot, serial);
      if (!en || !en->videos) return;
      auto players = en->videos->players;  // drive may change the list
      for (auto& weak : players) {
        auto p = weak.lock();
        if (p && p->driver() == en) p->drive(true);
      }
    };
  }
  drive(false);
}

void VideoPlayer::detach(engine* w) {
  if (!w) return;
  detach(w->slot, w->serial);
}

void VideoPlayer::detach(uint32_t slot, uint32_t serial) {
  const std::pair<uint32_t, uint32_t> key{slot, serial};
  engine* w = engineAt(slot, serial);
  auto it = std::find(in.begin(), in.end(), key);
  if (it != in.end()) in.erase(it);
  if (w && std::find(in.begin(), in.end(), key) == in.end() && w->videos) {
    auto& ps = w->videos->players;
    ps.erase(std::remove_if(ps.begin(), ps.end(),
                            [this](const std::weak_ptr<VideoPlayer>& p) {
                              auto sp = p.lock();
                              return !sp || sp.get() == this;
                            }),
             ps.end());
  }
  drive(false);
}

void VideoPlayer::drive(bool tickNow) {
  engine* current = driver();
  auto choose = [this, current] {
    engine* cand = nullptr;
    for (const auto& [slot, serial] : in) {
      engine* w = engineAt(slot, serial);
      if (!w || w->closed) continue;
      if (!cand) {
        cand = w;
        continue;
      }
      const bool cand_out = out(*cand), w_out = out(*w);
      if ((cand_out && !w_out) || (w == current && cand_out == w_out)) cand = w;
    }
    return cand;
  };
  engine* cand = choose();
  // A driving window that went away (its engine is out of the table) must
  // not keep the wake callback, which posts to its host.
  const bool vanished = (eSlot_ != 0 || eSerial_ != 0) && !current;
  if (cand != current && current && !current->closed) {
    tick();
    // The last tick publishes, and what reacts to it may remove or add
    // elements of this player: a drive made meanwhile has settled the
    // windows already, else the windows that show it now decide.
    if (driver() != current) return;
    cand = choose();
  }
  if (cand != current || vanished) {
    cancelTick();
    if (cand) {
      eSlot_ = cand->slot;
      eSerial_ = cand->serial;
      at = cand->h->now();
      std::weak_ptr<VideoPlayer> weak = weak_from_this();
      std::function<void(std::function<void()>)> post;
      if (auto* wh = dynamic_cast<windowHost*>(cand->h); wh && wh->conn && wh->conn->Post) {
        post = wh->conn->Post;
      } else {
        host* h = cand->h;
        post = [h](std::function<void()> fn) { h->post(std::move(fn)); };
      }
      setWake([post, weak] {
        post([weak] {
          if (auto p = weak.lock()) p->tick();
        });
      });
      syncPiP();
    } else {
      eSlot_ = eSerial_ = 0;
      setWake(nullptr);
      moving = false;
    }
  }
  if (eng) holdEngine();
  engine* d = driver();
  if (!d) return;
  if (tickNow) {
    tick();
  } else {
    schedule(nanoseconds(0));
  }
}

void VideoPlayer::holdEngine() {
  engine* d = driver();
  if (d) seen = true;
  const bool must = !seen || (muted && !pipActive() && (!d || d->reduceMotion || out(*d)));
  hold(must);
}

void VideoPlayer::hold(bool on) {
  if (closed || held == on) return;
  held = on;
  if (!eng) return;
  if (on) {
    if (!paused) eng->Pause();
  } else if (!paused && !stopped(state)) {
    eng->Play();
  }
}

void VideoPlayer::schedule(nanoseconds delay) {
  cancelTick();
  engine* d = driver();
  if (!d || d->closed || closed) return;
  if (delay.count() < 0) delay = nanoseconds(0);
  std::weak_ptr<VideoPlayer> weak = weak_from_this();
  timer = d->schedule(delay, [weak] {
    if (auto p = weak.lock()) p->tick();
  });
}

void VideoPlayer::tick() {
  // A tick brought by news or by a change of window takes the place of the
  // pending one; from the timer itself this cancels nothing.
  cancelTick();
  engine* d = driver();
  if (!d || d->closed || closed) return;
  if (eng) {
    tickEngine(d->h->now());
  } else if (dec) {
    tickDecoder(d->h->now());
  }
  publish();
}

void VideoPlayer::tickEngine(Time now) {
  if (auto* f = dynamic_cast<media::Follower*>(eng.get())) {
    auto [playing, ok] = f->Followed();
    if (ok) paused = !playing;
  }
  auto readState = [this] {
    auto [s, e] = eng->State();
    if (s == media::StateEnded && loop) s = media::StateReady;
    state = s;
    if (!e) err = e.error();
  };
  readState();
  media::FrameResult fr = eng->Frame(now);
  if (fr.ok) {
    ready = true;
    if (fr.fresh) {
      showPicture(fr.picture);
      sought = true;
    }
    if (state == media::StateOpening) readState();
  }
  const bool polling = now < seekUntil || (now < seekLast && !sought && !err);
  const media::Duration interval = eng->Interval();
  if (!closed && !paused && !stopped(state) && !held && state != media::StateOpening &&
      interval.count() > 0) {
    schedule(perRate(interval, rate));
    return;
  }
  if (polling) schedule(milliseconds(16));
}

void VideoPlayer::publish() {
  videoStatus s;
  s.playing = Playing();
  s.ready = ready;
  s.buffering = eng && state == media::StateBuffering;
  s.ended = eng ? (!closed && state == media::StateEnded) : ended;
  s.err = err;
  s.w = bmp->w;
  s.h = bmp->h;
  s.dur = duration();
  status.Set(std::move(s));
  const media::Duration p = position();
  pos.Set(media::Duration((p.count() / kStep.count()) * kStep.count()));
}

void VideoPlayer::changed() {
  publish();
  if (driver()) schedule(nanoseconds(0));
}

media::Duration VideoPlayer::position() {
  if (dec) return decoderPosition();
  return closed || !eng ? media::Duration(0) : eng->Position();
}
media::Duration VideoPlayer::duration() {
  if (dec) return decoderDuration();
  return closed || !eng ? media::Duration(0) : eng->Duration();
}

bool VideoPlayer::Playing() const {
  if (closed || paused) return false;
  return eng ? !stopped(state) : !ended;
}

// ---- transport ----

void VideoPlayer::Play() {
  if (closed) return;
  paused = false;
  if (eng) {
    if (state == media::StateEnded) seekEngine(media::Duration(0));
    if (!held) eng->Play();
  } else if (dec && ended) {
    decoderPlay();
  }
  changed();
}

void VideoPlayer::Pause() {
  if (closed) return;
  if (dec && moving) {
    if (engine* d = driver()) advanceClock(d->h->now());
  }
  paused = true;
  moving = false;
  if (eng) eng->Pause();
  changed();
}

void VideoPlayer::Seek(media::Duration d) {
  if (closed) return;
  if (d.count() < 0) d = media::Duration(0);
  if (eng) {
    seekEngine(d);
  } else if (dec) {
    engine* w = driver();
    at = w ? w->h->now() : Clock::now();
    seekDecoder(d);
  }
  changed();
}

void VideoPlayer::seekEngine(media::Duration d) {
  eng->Seek(d);
  engine* w = driver();
  const Time now = w ? w->h->now() : Clock::now();
  seekUntil = now + std::chrono::seconds(1);
  seekLast = now + std::chrono::seconds(10);
  sought = false;
  if (state == media::StateEnded) state = media::StateReady;
}

VideoPlayer& VideoPlayer::SetMuted(bool on) {
  muted = on;
  if (eng) {
    eng->SetMuted(on);
    holdEngine();
  }
  return *this;
}

void VideoPlayer::SetRate(double r) {
  // NaN and infinities would make the tick delay undefined: they mean 1 too.
  if (!(r > 0) || !std::isfinite(r)) r = 1;
  // The decoder clock multiplies the time since its last reading by the rate:
  // what played so far is taken at the old rate before the new one counts.
  engine* d = dec && moving ? driver() : nullptr;
  if (d) advanceClock(d->h->now());
  rate = r;
  if (eng) eng->SetRate(r);
  // The next frame's due time was worked out at the old rate.
  if (d) schedule(nanoseconds(0));
}

void VideoPlayer::SetVolume(double v) {
  if (std::isnan(v)) return;
  v = std::clamp(v, 0.0, 1.0);
  volume = v;
  if (eng) eng->SetVolume(v);
}

void VideoPlayer::Close() {
  if (closed) return;
  cancelTick();
  setWake(nullptr);
  if (eng) {
    releasePiP();
    eng->SetWake(nullptr);
    (void)eng->Close();
    state = media::StateEnded;
  } else if (dec) {
    decoderClose();
  }
  closed = true;
  ended = true;
  moving = false;
  publish();
}

// ---- reads ----

bool VideoPlayer::IsPlaying() const { return status.Get().playing; }
bool VideoPlayer::Ready() const { return status.Get().ready; }
bool VideoPlayer::Buffering() const { return status.Get().buffering; }
bool VideoPlayer::Ended() const { return status.Get().ended; }
std::optional<Error> VideoPlayer::Err() const { return status.Get().err; }
std::pair<int64_t, int64_t> VideoPlayer::Size() const {
  const auto& s = status.Get();
  return {s.w, s.h};
}
media::Duration VideoPlayer::Duration() const { return status.Get().dur; }
media::Duration VideoPlayer::Position() {
  pos.Get();
  return position();
}

// ---- pictures ----

// A bitmap that was released gets its pixels from the player again: forget
// the hooks that would rebuild it from a decoded source.
void VideoPlayer::reviveBitmap() {
  Bitmap& b = *bmp;
  b.remake = nullptr;
  b.source.reset();
  b.kept = true;
  if (b.released) {
    if (b.img) {
      b.img->Restore = nullptr;
      b.img->Dropped = nullptr;
    }
    for (auto& l : b.levels) {
      if (!l) continue;
      l->Restore = nullptr;
      l->Dropped = nullptr;
    }
    b.released = false;
  }
  b.fresh = 0;
}

void VideoPlayer::showPicture(const media::Picture& pic) {
  reviveBitmap();
  Bitmap& b = *bmp;
  if (!b.img || pic.W != b.img->W || pic.H != b.img->H || !b.img->Surface) {
    auto fresh = std::make_shared<scene::Image>();
    fresh->W = pic.W;
    fresh->H = pic.H;
    b.img = std::move(fresh);
    b.levels.clear();
    const bool changedSize = b.w != pic.W || b.h != pic.H;
    b.w = pic.W;
    b.h = pic.H;
    if (changedSize) resized();
  }
  auto& img = b.img;
  img->Surface = pic.Surface;
  if (!img->Pix.empty()) b.videoPix = std::move(img->Pix);
  img->Pix.clear();
  img->Dropped = nullptr;
  // The hook may outlive the player in a renderer's hands: it reaches the
  // reused buffer through a weak reference to the bitmap. The buffer it
  // returns becomes the image's pixels, which the next picture takes back
  // above; the bitmap keeps no copy of a whole frame besides.
  std::weak_ptr<Bitmap> weak = bmp;
  auto readBack = pic.RGBA;
  img->Restore = [weak, readBack]() -> std::vector<uint8_t> {
    if (!readBack) return {};
    auto bm = weak.lock();
    std::vector<uint8_t> buf = bm ? std::move(bm->videoPix) : std::vector<uint8_t>{};
    if (bm) bm->videoPix.clear();
    auto got = readBack(std::move(buf));
    if (!got) return {};
    return std::move(*got);
  };
  img->BumpVersion();
  repaint();
}

void VideoPlayer::resized() {
  const std::vector<Element> shown = bmp->views;  // resize may touch the list
  for (const Element& el : shown) {
    engine* w = el.eng();
    if (!w || !el.node()) continue;
    auto st = std::dynamic_pointer_cast<imageState>(w->x(el.id).widget);
    if (!st || !st->sized) continue;
    auto* src = std::get_if<std::shared_ptr<Bitmap>>(&st->src);
    if (src && *src == bmp) st->resize(st->src);
  }
}

void VideoPlayer::repaint() {
  auto& vs = bmp->views;
  std::erase_if(vs, [](const Element& el) { return el.node() == 0; });
  for (const Element& el : vs) el.eng()->mark(el.id, kDirtyPaint);
}

}  // namespace vesk::ui::video

namespace vesk::ui::video {

ImageElement Video(const std::shared_ptr<VideoPlayer>& player) {
  Context* c = currentContext();
  if (!c || !c->e || c->parent == 0) throw Misuse(madeOutside("ui.Video"));
  if (!player) return Image(std::shared_ptr<Bitmap>());
  ImageElement el = Image(player->bmp);
  engine* w = el.eng();
  if (!w) return el;
  // Without a picture the element takes no size from the empty bitmap; the
  // first picture gives it one through resized.
  if (player->bmp->w == 0) {
    cstyle none{};
    w->setBase(el.id, w->styles.internp(none));
  }
  player->attach(w);
  const Element view = el;
  player->views.push_back(view);
  std::weak_ptr<VideoPlayer> weak = player;
  const uint32_t slot = w->slot, serial = w->serial;
  reactive::OnCleanup([weak, view, slot, serial] {
    auto p = weak.lock();
    if (!p) return;
    auto it = std::find(p->views.begin(), p->views.end(), view);
    if (it != p->views.end()) p->views.erase(it);
    p->detach(slot, serial);
  });
  auto hidden = WindowHidden(*c);
  auto first = std::make_shared<bool>(true);
  reactive::NewEffect([weak, hidden, first] {
    hidden();
    if (*first) {
      *first = false;
      return;
    }
    reactive::Untrack([&] {
      if (auto p = weak.lock()) p->drive(true);
    });
  });
  return el;
}

}  // namespace vesk::ui::video
