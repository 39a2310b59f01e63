// Decoder playback: the decode task, its frame queue, the player's media clock,
// seeking, looping and ending, and the graph jobs served while the UI thread
// waits for a task.
#include "framework/ui/video/decoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/ui/video/video_player.h"

namespace vesk::ui::video {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const Error& endOfStream() {
  static const Error e("ui: end of the video stream");
  return e;
}
// Compares the root cause, so an end of stream that a decoder has wrapped in more context still
// counts as the end.
bool isEndOfStream(const Error& e) { return e.Root() == endOfStream(); }

// Gives a frame without a usable duration 100 ms. Durations are therefore positive, which the
// catch-up loop in tickDecoder needs to get past a frame.
nanoseconds videoDuration(nanoseconds d) { return d.count() <= 0 ? milliseconds(100) : d; }

// ---- graph jobs ----

namespace {

// Hands work from decode threads to the thread that serves them. A job moves from jobs to ran once
// it has been run, and its submitter finds it there by pointer and removes it.
struct graphJobs {
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  // Guarded by mu.
  std::deque<std::shared_ptr<std::function<void()>>> jobs;
  std::deque<std::shared_ptr<std::function<void()>>> ran;
};
graphJobs& Jobs() {
  // Allocated once and not destroyed, so a thread still running at exit finds it intact.
  static graphJobs* j = new graphJobs;
  return *j;
}
}  // namespace

// Runs fn on the main thread and returns when it is done. Called there, it runs fn directly, since
// waiting would block the one thread that could serve it. Called elsewhere, it blocks until a
// thread inside serveUntil takes the job, so whoever waits for a decode task must wait through
// that function.
void runGraphJob(std::function<void()> fn) {
  if (const graphHost* h = mainHost(); h && h->isMain && h->isMain()) {
    fn();
    return;
  }
  auto job = std::make_shared<std::function<void()>>(std::move(fn));
  graphJobs& g = Jobs();
  std::unique_lock l(g.mu);
  g.jobs.push_back(job);
  g.cv.notify_all();
  g.cv.wait(l, [&] { return std::find(g.ran.begin(), g.ran.end(), job) != g.ran.end(); });
  g.ran.erase(std::find(g.ran.begin(), g.ran.end(), job));
}

// ---- the task's state ----

struct videoFrameRec {
  // A record without an image is the last of its run: err then holds the failure, or is empty when
  // the stream simply ended.
  std::shared_ptr<scene::Image> img;
  nanoseconds at{0}, dur{0};
  std::optional<Error> err;
};

// One decode thread and its mailbox. The single condition variable serves room in the queue, asks,
// stop and done, so changes notify all waiters and each checks its own condition again.
struct decodeRun {
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  // Guarded by mu.
  std::deque<videoFrameRec> frames;  // at most two
  bool done = false, stop = false;
  // Set before the thread starts and left alone afterwards. In this mode the task decodes one
  // frame per ask instead of working ahead.
  bool askMode = false;
  int asks = 0;
  std::thread thread;
};

// What outlives single runs: the decoder, its flags and the image pool. The task and the closing
// step share ownership of it, so it stays valid after the player has let go.
struct videoDecode {
  std::unique_ptr<VideoDecoder> d;
  bool graph = false;
  std::atomic<bool> loop{false};
  // Set when the player found no frame; the next send clears it and calls wake once.
  std::atomic<bool> waiting{false};
  std::atomic<bool> quit{false};
  std::mutex mu;
  // Guarded by mu.
  std::function<void()> wake;
  // Images no longer shown, handed back for the task to decode into.
  std::deque<std::shared_ptr<scene::Image>> free;
  std::shared_ptr<decodeRun> current;
};

namespace {

constexpr size_t kFreeBuffers = 4;

// Copies |p| into |buf| when it has the picture's size, else into a new RGBA
// image, premultiplied, at the origin.
std::shared_ptr<scene::Image> videoRGBA(std::shared_ptr<scene::Image> buf, const scene::Picture& p) {
  using F = scene::Picture::Format;
  // The layouts video decoders give are copied into a reused buffer; the
  // others take the general conversion, which knows each of them.
  if (p.format != F::kRGBAPremul && p.format != F::kRGBAStraight && p.format != F::kGray) {
    return scene::NewImage(p);
  }
  const int64_t w = std::max<int64_t>(p.max_x - p.min_x, 0), h = std::max<int64_t>(p.max_y - p.min_y, 0);
  // A buffer of another size is replaced, not resized, so an image keeps its dimensions for life.
  if (!buf || buf->W != w || buf->H != h) {
    buf = scene::Image::Make(w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4)));
  }
  buf->Pix.resize(static_cast<size_t>(w * h * 4));
  const int bpp = p.format == scene::Picture::Format::kGray ? 1 : 4;
  for (int64_t y = 0; y < h; y++) {
    const int64_t off = y * p.stride;
    // With w = 2, h = 3, a stride of 8 and 16 bytes of RGBA, row 2 would need bytes 16 to 24. The
    // copy stops there and that row is filled with zeros.
    if (off < 0 || off + w * bpp > static_cast<int64_t>(p.pix.size())) {
      // Rows the picture lacks are transparent, not what a reused buffer held.
      std::fill(buf->Pix.begin() + y * w * 4, buf->Pix.end(), uint8_t{0});
      break;
    }
    const uint8_t* src = p.pix.data() + off;
    uint8_t* dst = buf->Pix.data() + y * w * 4;
    if (p.format == scene::Picture::Format::kRGBAPremul) {
      std::memcpy(dst, src, static_cast<size_t>(w * 4));
      continue;
    }
    for (int64_t x = 0; x < w; x++) {
      if (bpp == 1) {
        dst[x * 4] = dst[x * 4 + 1] = dst[x * 4 + 2] = src[x];
        dst[x * 4 + 3] = 255;
      } else {
        const uint32_t a = src[x * 4 + 3];
        // Premultiplies with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100, and 255
        // gives exactly the alpha.
        for (int i = 0; i < 3; i++) dst[x * 4 + i] = static_cast<uint8_t>((src[x * 4 + i] * a + 127) / 255);
        dst[x * 4 + 3] = static_cast<uint8_t>(a);
      }
    }
  }
  // A reused image keeps its pointer, so the version is what shows that its pixels have changed.
  buf->BumpVersion();
  return buf;
}

// Waits for a request in ask mode; false when the task must end.
bool awaitAsk(videoDecode& vd, decodeRun& r) {
  std::unique_lock l(r.mu);
  r.cv.wait(l, [&] { return r.stop || vd.quit.load() || r.asks > 0; });
  // Stop wins over a pending ask, so a task being ended does not decode another frame.
  if (r.stop || vd.quit.load()) return false;
  r.asks--;
  return true;
}

// Sends a frame, waiting for room; false when the task must end.
bool send(videoDecode& vd, decodeRun& r, videoFrameRec f) {
  {
    std::unique_lock l(r.mu);
    // At most two frames wait, so a fast decoder is held to the player's pace.
    r.cv.wait(l, [&] { return r.stop || vd.quit.load() || r.frames.size() < 2; });
    if (r.stop || vd.quit.load()) return false;
    r.frames.push_back(std::move(f));
    r.cv.notify_all();
  }
  // Tested after the frame is queued. The exchange lets one send consume the flag, so a waiting
  // player is woken once and not for each frame.
  if (vd.waiting.exchange(false)) {
    // Called under the lock, so that clearing the wake at Close waits for a
    // call in progress. The wake only posts to the window.
    std::lock_guard l(vd.mu);
    if (vd.wake) vd.wake();
  }
  return true;
}

void runTask(std::shared_ptr<videoDecode> vd, std::shared_ptr<decodeRun> r, VideoPlayer::resumeRec resume) {
  // Reports done on each way out of the task, errors included; waitGraph relies on it before
  // joining.
  struct closeDone {
    decodeRun& r;
    ~closeDone() {
      std::lock_guard l(r.mu);
      r.done = true;
      r.cv.notify_all();
    }
  } finish{*r};
  // In ask mode even the rewind waits for the first ask, so the decoder is not touched until the
  // player is serving its graph jobs.
  if (r->askMode && !awaitAsk(*vd, *r)) return;
  nanoseconds base{0};
  if (resume.rewind) {
    if (auto st = vd->d->Rewind(); !st) {
      send(*vd, *r, {nullptr, base, {}, st.error()});
      return;
    }
    // The player already holds the first frame, so it is normally read and thrown away and the run
    // starts at its end. When first is set, it is delivered like the others.
    if (!resume.first) {
      auto f = vd->d->Next();
      if (!f) {
        send(*vd, *r, {nullptr, base, {}, f.error()});
        return;
      }
      base = videoDuration(f->Duration);
    }
  } else {
    base = resume.base;
  }
  for (bool pass = false;; pass = true) {
    {
      std::lock_guard l(r->mu);
      if (r->stop || vd->quit.load()) return;
    }
    // The first pass uses the ask taken above; taking another would leave the player waiting for a
    // frame.
    if (pass && r->askMode && !awaitAsk(*vd, *r)) return;
    auto f = vd->d->Next();
    // The loop flag is read at each end, so switching it takes effect during a run. After the
    // rewind Next is tried once; if that fails too the run ends, so an empty stream cannot spin
    // here.
    if (!f && isEndOfStream(f.error()) && vd->loop.load()) {
      if (auto st = vd->d->Rewind(); st) {
        f = vd->d->Next();
        base = nanoseconds(0);
      } else {
        f = Fail(st.error());
      }
    }
    if (!f) {
      std::optional<Error> e;
      if (!isEndOfStream(f.error())) e = f.error();
      send(*vd, *r, {nullptr, base, {}, e});
      return;
    }
    std::shared_ptr<scene::Image> buf;
    {
      std::lock_guard l(vd->mu);
      if (!vd->free.empty()) {
        buf = std::move(vd->free.front());
        vd->free.pop_front();
      }
    }
    const nanoseconds dur = videoDuration(f->Duration);
    auto img = f->Image ? videoRGBA(std::move(buf), *f->Image) : nullptr;
    // A frame without a picture becomes an empty image, because a null one would be read as the
    // end of the run.
    if (!img) img = scene::Image::Make(0, 0, {});
    if (!send(*vd, *r, {std::move(img), base, dur, std::nullopt})) return;
    // base is the media time at which the next frame starts.
    base += dur;
  }
}

// Runs graph jobs until |ready| (checked under r.mu) holds.
void serveUntil(decodeRun& r, const std::function<bool()>& ready) {
  graphJobs& g = Jobs();
  for (;;) {
    {
      // The run's lock is released before the job lock is taken, so the two are not held together.
      std::lock_guard l(r.mu);
      if (ready()) return;
    }
    std::shared_ptr<std::function<void()>> job;
    {
      std::unique_lock l(g.mu);
      // The wait is short because a change in r is signalled on r.cv, not here; with no job coming
      // in, ready is looked at again after 5 ms at most.
      g.cv.wait_for(l, milliseconds(5), [&] { return !g.jobs.empty(); });
      if (!g.jobs.empty()) {
        job = g.jobs.front();
        g.jobs.pop_front();
      }
    }
    if (!job) continue;
    // The job runs once; its waiter is told however the run is left.
    struct ranGuard {
      graphJobs& g;
      std::shared_ptr<std::function<void()>> job;
      ~ranGuard() {
        std::lock_guard l(g.mu);
        g.ran.push_back(job);
        g.cv.notify_all();
      }
    } told{g, job};
    (*job)();
  }
}

// Waits for a task's end, running graph jobs meanwhile.
void waitGraph(decodeRun& r) {
  // Serving jobs matters here: a decoder blocked in runGraphJob would not finish, and a plain join
  // would wait forever.
  serveUntil(r, [&] { return r.done; });
  if (r.thread.joinable()) r.thread.join();
}

}  // namespace

// ---- the player's decoder side ----

std::shared_ptr<VideoPlayer> newDecoderVideoPlayer(std::unique_ptr<VideoDecoder> d, VideoFrame firstFrame,
                                                   bool graph) {
  std::shared_ptr<VideoPlayer> p(new VideoPlayer());
  p->bmp->img = std::make_shared<scene::Image>();
  p->status = reactive::NewSignalFunc(videoStatus{}, [](const videoStatus& a, const videoStatus& b) {
    return a == b;
  });
  p->pos = reactive::NewSignal(media::Duration(0));
  p->status.OwnedWrite();
  p->pos.OwnedWrite();
  p->held = false;
  p->dec = std::make_shared<videoDecode>();
  p->dec->d = std::move(d);
  p->dec->graph = graph;
  if (firstFrame.Image) p->first = videoRGBA(nullptr, *firstFrame.Image);
  p->firstDur = videoDuration(firstFrame.Duration);
  p->cur = p->first;
  p->curDur = p->firstDur;
  p->end = p->curDur.count();
  // The caller has already decoded the first frame, so the first run carries on from its end
  // without a rewind.
  p->resume = {false, false, p->firstDur};
  if (p->first) p->Update(p->first), p->shows = p->first;
  p->ready = static_cast<bool>(p->first);
  p->publish();
  return p;
}

void setDecoderLoop(VideoPlayer& p, bool on) {
  p.loop = on;
  if (p.dec) p.dec->loop.store(on);
}

bool asksForFrames(const VideoPlayer& p) { return p.run && p.run->askMode; }

void VideoPlayer::setDecoderWake(std::function<void()> fn) {
  std::lock_guard l(dec->mu);
  dec->wake = std::move(fn);
}

void VideoPlayer::Update(const std::shared_ptr<scene::Image>& img) {
  reviveBitmap();
  // Compared before the bitmap's size is overwritten, so that resized() runs for real changes
  // only.
  const bool sized = bmp->w != img->W || bmp->h != img->H;
  if (bmp->img != img) bmp->levels.clear();
  bmp->img = img;
  bmp->w = img->W;
  bmp->h = img->H;
  if (sized) resized();
  repaint();
}

void VideoPlayer::show(const std::shared_ptr<scene::Image>& img) {
  if (!img || img == shows) return;
  Update(img);
  // shows has to change before the old image is released, since releaseImage refuses the one on
  // show. An image that is still current or first is kept.
  auto old = std::move(shows);
  shows = img;
  if (old && old != cur && old != first) releaseImage(old);
}

void VideoPlayer::releaseImage(const std::shared_ptr<scene::Image>& img) {
  // The first frame is kept because decoderPlay returns to it, and the shown one because the task
  // would decode over it on screen.
  if (!img || img == first || img == shows) return;
  std::lock_guard l(dec->mu);
  if (dec->free.size() < kFreeBuffers) dec->free.push_back(img);
}

void VideoPlayer::start() {
  // Two tasks must not use the decoder at once, so an earlier one is waited for.
  if (run) waitGraph(*run);
  run = std::make_shared<decodeRun>();
  run->askMode = dec->graph && graphAlone();
  {
    std::lock_guard l(dec->mu);
    dec->current = run;
  }
  // The thread gets its own shared pointers and a copy of resume, so the player may change its
  // members while the task runs.
  run->thread = std::thread(runTask, dec, run, resume);
}

// Ends the task and joins it, after which this thread may use the decoder itself. Frames still
// queued are dropped with the run.
void VideoPlayer::stopRun() {
  if (!run) return;
  {
    std::lock_guard l(run->mu);
    run->stop = true;
    run->cv.notify_all();
  }
  waitGraph(*run);
  run.reset();
  dec->waiting.store(false);
}

// Gives the next frame or the end record. A free-running task is not waited for: an empty queue
// sets the waiting flag and returns nothing. In ask mode it sends one ask and blocks until a frame
// arrives or the task is done.
std::optional<videoFrameRec> VideoPlayer::receive() {
  if (!run) return std::nullopt;
  decodeRun& r = *run;
  auto take = [&]() -> std::optional<videoFrameRec> {
    if (r.frames.empty()) return std::nullopt;
    videoFrameRec f = std::move(r.frames.front());
    r.frames.pop_front();
    r.cv.notify_all();
    return f;
  };
  std::unique_lock l(r.mu);
  if (auto f = take()) return f;
  if (!r.askMode) {
    // Set while r.mu is held, so a frame queued later is sure to find the flag and call wake.
    dec->waiting.store(true);
    if (auto f = take()) {
      dec->waiting.store(false);
      return f;
    }
    return std::nullopt;
  }
  if (r.done) return take();
  r.asks++;
  r.cv.notify_all();
  // serveUntil takes this lock itself, so it has to be free by then.
  l.unlock();
  // A graph decoder may hand work to this thread while it decodes.
  serveUntil(r, [&] { return !r.frames.empty() || r.done; });
  l.lock();
  return take();
}

// Adds the time since the last tick, scaled by the rate, to head. A tick over 100 ms late counts
// only up to when it was due, so a stall does not skip video: with the last tick at 0, due at 40
// ms and now at 500 ms, head moves 40 ms.
void VideoPlayer::advanceClock(Time now) {
  if (moving) {
    Time ref = now;
    if (due != Time{}) {
      const Time base = std::max(due, at);
      if (now - base > milliseconds(100)) ref = base;
    }
    const auto step = std::max<int64_t>((ref - at).count(), 0);
    head += static_cast<int64_t>(static_cast<double>(step) * rate);
  }
  at = now;
  due = Time{};
}

void VideoPlayer::untilNext(Time now) {
  // Turns media time left into clock time: 40 ms at rate 2 is 20 ms. The cap keeps a tiny rate
  // from overflowing the conversion.
  const double wait = static_cast<double>(end - head) / rate;
  const int64_t ns = wait >= 1e18 ? int64_t{1'000'000'000'000'000'000} : static_cast<int64_t>(wait);
  due = now + nanoseconds(ns);
  schedule(nanoseconds(ns));
}

void VideoPlayer::tickDecoder(Time now) {
  // Comes first, so that the time passed is counted under the old moving state before it is worked
  // out anew.
  advanceClock(now);
  engine* d = driver();
  if (d && d->reduceMotion) {
    moving = false;
    show(first);
    return;
  }
  moving = !paused && !ended && d && !out(*d);
  if (!moving) {
    show(cur);
    return;
  }
  if (!run) start();
  bool ranOut = false;
  // Takes frames until one reaches past head and shows just the last. With 40 ms frames, head at
  // 100 and end at 40, two are taken and end becomes 120.
  while (head >= end) {
    auto f = receive();
    if (!f) {
      ranOut = true;
      break;
    }
    if (!f->img) {
      ended = true;
      moving = false;
      err = f->err;
      stopRun();
      // The next start must rewind, and may skip the first frame because the player has it.
      resume = {true, false, nanoseconds(0)};
      break;
    }
    releaseImage(cur);
    cur = std::move(f->img);
    cur_at = f->at;
    curDur = f->dur;
    end += f->dur.count();
  }
  show(cur);
  // No timer is set when frames ran out.
  if (moving && !ranOut && head < end) untilNext(now);
}

// Decodes on the calling thread, which is why the task is stopped first. A decoder that can seek
// is taken at its word about where it landed; others are rewound and walked to the frame covering
// the target. On failure the old picture stays and the next run starts with a rewind.
void VideoPlayer::seekDecoder(nanoseconds target) {
  stopRun();
  auto fail = [&](const Error& e) {
    ended = true;
    err = e;
    moving = false;
    resume = {true, false, nanoseconds(0)};
  };
  nanoseconds landed{0};
  auto* seeker = dynamic_cast<VideoSeeker*>(dec->d.get());
  if (seeker) {
    auto at_ = seeker->Seek(target);
    if (!at_) return fail(at_.error());
    landed = *at_;
  } else if (auto st = dec->d->Rewind(); !st) {
    return fail(st.error());
  }
  std::shared_ptr<scene::Image> buf;
  std::shared_ptr<scene::Image> got;
  nanoseconds dur{0};
  bool beyond = false;
  for (bool firstPass = true;; firstPass = false) {
    auto f = dec->d->Next();
    if (!f) {
      if (!isEndOfStream(f.error())) return fail(f.error());
      beyond = true;
      break;
    }
    // Moves on only once another frame has arrived, so at the end of the stream landed still names
    // the last one.
    if (!firstPass) landed += dur;
    dur = videoDuration(f->Duration);
    if (f->Image) {
      // The shown and current images stay theirs; the walk decodes into its own.
      got = videoRGBA(buf, *f->Image);
      buf = got;
    }
    // With 40 ms frames and a target of 100 ms the walk passes 0 and 40 and stops at 80, since 100
    // < 80 + 40.
    if (seeker || target < landed + dur) break;
  }
  if (!got) return fail(Error("ui: a video of no frames"));
  if (beyond && !seeker) {
    // The walk passed the last frame: it is the one shown.
  }
  releaseImage(cur);
  cur = got;
  cur_at = landed;
  curDur = dur;
  // Leaves head alone and shortens the frame by what the target skips: landing at 80 for a target
  // of 100 leaves 20 of 40 ms. A target past the frame gives end = head, so the next tick moves on
  // at once.
  end = head + dur.count() - std::min(dur, std::max(target - landed, nanoseconds(0))).count();
  err.reset();
  if (!beyond) {
    ended = false;
    resume = {false, false, landed + dur};
  } else if (dec->loop.load()) {
    ended = false;
    // The first frame comes next in the loop and is not on show, so the run has to deliver it.
    resume = {true, true, nanoseconds(0)};
  } else {
    ended = true;
    moving = false;
    resume = {true, false, nanoseconds(0)};
  }
  show(cur);
}

void VideoPlayer::decoderPlay() {
  ended = false;
  err.reset();
  releaseImage(cur);
  cur = first;
  head = 0;
  end = firstDur.count();
  curDur = firstDur;
  cur_at = nanoseconds(0);
  // Read when the next run starts; the first frame is already current, so that run begins with the
  // second.
  resume = {true, false, nanoseconds(0)};
}

void VideoPlayer::decoderClose() {
  if (!dec) return;
  // Set before the notify below. Taking the run's lock there means that a task about to sleep
  // cannot miss it.
  dec->quit.store(true);
  std::shared_ptr<decodeRun> r = run;
  if (r) {
    std::lock_guard l(r->mu);
    r->cv.notify_all();
  }
  run.reset();
  std::shared_ptr<videoDecode> vd = dec;
  // Captures the shared state and not the player, which may be gone by the time this runs. The
  // decoder is closed after its thread has ended.
  auto closeIt = [vd, r] {
    if (r) waitGraph(*r);
    if (auto* c = dynamic_cast<VideoCloser*>(vd->d.get())) (void)c->Close();
  };
  // A graph decoder on its own may need this thread for its jobs, so it is closed here; others
  // finish in the background without holding up the window.
  if (dec->graph && graphAlone()) {
    closeIt();
  } else if (r || dynamic_cast<VideoCloser*>(dec->d.get())) {
    closeInBackground(closeIt);
  }
}

media::Duration VideoPlayer::decoderPosition() {
  int64_t h = head;
  engine* d = driver();
  if (moving && d && !d->closed) {
    // Carries head forward from the last tick, so the position moves smoothly between frames.
    h += static_cast<int64_t>(static_cast<double>(std::max<int64_t>((d->h->now() - at).count(), 0)) * rate);
  }
  const int64_t startAt = end - curDur.count();
  // Clamped to the current frame, so a late frame holds the position. After the seek above to 100
  // ms, the frame starts 20 ms before head: 20 into it plus its 80 gives 100.
  const int64_t into = std::clamp<int64_t>(h - startAt, 0, curDur.count());
  return media::Duration(into) + cur_at;
}

media::Duration VideoPlayer::decoderDuration() {
  // A decoder that cannot tell its length yields zero.
  if (auto* du = dynamic_cast<VideoDurationer*>(dec->d.get())) return du->Duration();
  return media::Duration(0);
}

}  // namespace vesk::ui::video
