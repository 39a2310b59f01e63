/*
 * Turns a path or URL into a JPEG still. ExtractFrame takes one of two slots, borrows a core from
 * the pool or makes one, loads the file paused at 10 %, and lets WaitAndRenderThumbFrame pump
 * events until a frame has been rendered to memory. A picture that is too dark may be replaced by
 * one from 30 %; the result is turned upright and encoded. On the way out the core is reset and
 * pooled, or closed, before the slot is freed. The pool is shared under its mutex, and one delayed
 * call closes cores that stay idle.
 */
#include "app/internal/mpv/thumbnail.h"

#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/internal/mpv/libmpv.h"
#include "app/internal/mpv/player_state.h"
#include "framework/base/cancel_hook.h"
#include "framework/base/redact.h"
#include "framework/base/slots.h"
#include "framework/base/timer.h"
#include "framework/base/str_util.h"

namespace orvan::mpv {
namespace {

using Clock = std::chrono::steady_clock;
using vesk::Context;

// Equals the number of extraction slots, so both cores of a busy spell can be kept.
constexpr int kMaxIdle = 2;
constexpr auto kReapAfter = std::chrono::seconds(10);
// The 200 ms of slack below kReapAfter keep a timer that fires slightly early from finding the
// last core too young and leaving it for another round.
constexpr auto kIdleCutoff = std::chrono::milliseconds(9800);
constexpr std::string_view kEofText = "mpv: reached EOF without video frame";

// The properties a thumbnail core observes, by their reply ids.
enum class ThumbProp : uint64_t { kWidth = 101, kHeight, kEofReached };

// At most two extractions at once; waiting gives up when the caller's context ends.
vesk::Slots& ExtractionSlots() {
  // Allocated once and never deleted, so no exit-time destructor runs while an extraction still
  // holds a slot.
  static vesk::Slots* slots = new vesk::Slots(2);
  return *slots;
}

// One hidden core with its software render context. It is owned through a unique_ptr, by the pool
// or by a single extraction, so its methods take no lock.
struct ThumbWorker {
  const Api* lib = nullptr;
  mpv_handle* h = nullptr;
  mpv_render_context* rctx = nullptr;
  Clock::time_point lastUsed;

  ~ThumbWorker() { Close(); }
  // Also fits a half-built worker from NewThumbWorker, since each part is closed only if it
  // exists. The pointers are cleared, so a second call does nothing.
  void Close() {
    // The render context must go before its core.
    if (rctx) {
      lib->renderContextFree(rctx);
      rctx = nullptr;
    }
    if (h) {
      lib->terminateDestroy(h);
      h = nullptr;
    }
  }
  // A timeout of 0 polls without waiting. The cap of 64 ends the loop even if the core keeps
  // producing events.
  void DrainEvents() {
    for (int i = 0; i < 64; ++i) {
      mpv_event* ev = lib->waitEvent(h, 0);
      if (!ev || ev->event_id == MPV_EVENT_NONE) return;
    }
  }
  // |ok| tells a failed read from a core that is busy; both return false.
  bool IdleActive(bool* ok) {
    int flag = 0;
    *ok = lib->getProperty(h, "idle-active", MPV_FORMAT_FLAG, &flag) >= 0;
    return *ok && flag != 0;
  }
  bool ResetToIdle();
  // Renders and drops a frame libmpv has queued, so that its video output does
  // not sit waiting for us to take it.
  void DropPendingFrame();
};

Result<Picture> RenderSWFrame(const Api* lib, mpv_render_context* rctx, int w, int h);

// Runs one command and waits for its result. libmpv expects a null-terminated array of C strings;
// |copies| is complete before the first c_str() is taken, so no reallocation can leave a pointer
// dangling.
vesk::Status ExecCommand(const Api* lib, mpv_handle* h, const std::vector<std::string>& args) {
  std::vector<std::string> copies(args.begin(), args.end());
  std::vector<const char*> argv;
  for (auto& c : copies) argv.push_back(c.c_str());
  argv.push_back(nullptr);
  int rc = lib->command(h, argv.data());
  if (rc < 0) {
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) joined += (i ? " " : "") + args[i];
    // The arguments hold the path or URL, which may carry a token.
    return vesk::Failf("mpv: command [{}] failed: {}", vesk::RedactSecrets(joined), lib->ErrorString(rc));
  }
  return vesk::Ok();
}

// Does nothing when the loaded libmpv has no renderContextUpdate, as a queued frame cannot be
// detected then. 2x2 is the smallest size RenderSWFrame makes, so the dropped frame costs little.
void ThumbWorker::DropPendingFrame() {
  if (rctx && lib->renderContextUpdate && (lib->renderContextUpdate(rctx) & MPV_RENDER_UPDATE_FRAME))
    (void)RenderSWFrame(lib, rctx, 2, 2);
}

// Stops playback and gives the core 250 ms to become idle or report the end of its file. On false,
// ReleaseThumbWorker closes the core instead of pooling it.
bool ThumbWorker::ResetToIdle() {
  if (!h) return false;
  if (!ExecCommand(lib, h, {"stop"})) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(250);
  while (Clock::now() < deadline) {
    DropPendingFrame();
    // Waiting in slices of 10 ms gives DropPendingFrame its turn while the stop is under way. A
    // slice without an event is the moment to ask for idle-active.
    mpv_event* ev = lib->waitEvent(h, 0.01);
    if (!ev || ev->event_id == MPV_EVENT_NONE) {
      bool ok;
      if (IdleActive(&ok)) return true;
      continue;
    }
    if (ev->event_id == MPV_EVENT_SHUTDOWN) return false;
    if (ev->event_id == MPV_EVENT_END_FILE) {
      DrainEvents();
      // The end of the file is reported before the video output has let go
      // of its last frame; take that too so the next load does not wait on it.
      for (int i = 0; i < 5; ++i) {
        // Five rounds of up to 2 ms each add at most about 10 ms of waiting.
        DropPendingFrame();
        mpv_event* more = lib->waitEvent(h, 0.002);
        if (more && more->event_id == MPV_EVENT_SHUTDOWN) return false;
      }
      return true;
    }
  }
  // Time ran out, perhaps because other events kept coming; one last look at the property decides.
  bool ok;
  return IdleActive(&ok);
}

// Cores are put in and taken out at the back, so the one used last goes out first and the others
// age towards the reaping.
struct Pool {
  std::mutex mu;
  // Guarded by mu.
  std::vector<std::unique_ptr<ThumbWorker>> idle;
  // The one pending reaping, swapped under mu and cancelled outside it by ReplaceReapLocked.
  vesk::DelayedCall reap;
};

// Never deleted, so a reaping on the timer cannot meet a destroyed pool while the process exits.
Pool& ThumbPool() {
  static Pool* pool = new Pool();
  return *pool;
}

void ReapIdle(Clock::time_point now);

// Replaces the pending reaping with |next| and unlocks. The replaced call is
// cancelled outside the lock, since a reaping run in progress takes it (from
// inside that run, cancelling itself returns at once).
void ReplaceReapLocked(Pool& pool, std::unique_lock<std::mutex>& lock, vesk::DelayedCall next) {
  vesk::DelayedCall old = std::exchange(pool.reap, std::move(next));
  // From here on other threads may change the pool; callers must not touch its guarded fields
  // after this function returns.
  lock.unlock();
  old.Cancel();
}

// Each hand-back starts the 10 s afresh, so one timer serves the whole pool. Returns with |lock|
// released.
void RestartReapTimerLocked(Pool& pool, std::unique_lock<std::mutex>& lock) {
  ReplaceReapLocked(pool, lock, vesk::AfterDelay(kReapAfter, [] { ReapIdle(Clock::now()); }));
}

// Closes the cores last used more than 9.8 s before |now|. The time is a parameter so that a test
// can move it ahead without sleeping.
void ReapIdle(Clock::time_point now) {
  Pool& pool = ThumbPool();
  auto cutoff = now - kIdleCutoff;
  std::vector<std::unique_ptr<ThumbWorker>> out;
  std::unique_lock lock(pool.mu);
  std::vector<std::unique_ptr<ThumbWorker>> keep;
  for (auto& w : pool.idle) {
    if (w->lastUsed < cutoff) out.push_back(std::move(w));
    else keep.push_back(std::move(w));
  }
  pool.idle = std::move(keep);
  // Cores that stay need another run later. For an empty pool an empty call takes the place of the
  // old one, so nothing stays scheduled until the next hand-back.
  if (!pool.idle.empty()) RestartReapTimerLocked(pool, lock);
  else ReplaceReapLocked(pool, lock, vesk::DelayedCall());
  out.clear();  // closed outside the lock
}

// Builds a core in the order libmpv needs: create, options, initialize, render context. An early
// return drops |w|, whose destructor closes whatever exists by then.
Result<std::unique_ptr<ThumbWorker>> NewThumbWorker(const Api* lib) {
  if (!lib->renderContextCreate || !lib->renderContextRender || !lib->renderContextFree)
    return vesk::Failf("mpv: software render API unavailable in loaded libmpv");
  auto w = std::make_unique<ThumbWorker>();
  w->lib = lib;
  w->h = lib->create();
  if (!w->h) return vesk::Failf("mpv: mpv_create failed");
  // The core ignores the user's configuration and scripts, opens no audio or subtitles and buffers
  // little. "vo" set to libmpv sends the video to the render context made below. "idle" keeps the
  // core alive between files, and "keep-open" holds the file at its end, which is why eof-reached
  // is observed as well as the end-of-file event.
  static constexpr std::pair<const char*, const char*> kOptions[] = {
      {"config", "no"},       {"load-scripts", "no"},          {"terminal", "no"},
      {"osc", "no"},          {"osd-level", "0"},              {"osd-bar", "no"},
      {"input-default-bindings", "no"}, {"input-vo-keyboard", "no"}, {"ytdl", "no"},
      {"idle", "yes"},        {"keep-open", "yes"},            {"pause", "yes"},
      {"vo", "libmpv"},       {"ao", "null"},                  {"aid", "no"},
      {"sid", "no"},          {"sub-auto", "no"},              {"audio-file-auto", "no"},
      {"hwdec", "no"},        {"hr-seek", "no"},               {"cache", "no"},
      {"demuxer-max-bytes", "4MiB"}, {"demuxer-max-back-bytes", "1MiB"},
      {"demuxer-readahead-secs", "1"}, {"stream-buffer-size", "128KiB"}, {"vd-lavc-threads", "2"},
      // libmpv takes any certificate an https server offers unless told to check it.
      {"tls-verify", "yes"},
      // The demuxer's HTTP layer would otherwise take the process's http_proxy
      // and send the loopback range proxy's addresses, secret and all, to it.
      {"stream-lavf-o", "http_proxy="},
      // libmpv's software renderer aborts the process on rotated video; the
      // picture is turned upright here instead (video-params/rotate).
      {"video-rotate", "no"},
  };
  // Must come before initialize, where libmpv acts on options such as "config" and "load-scripts".
  for (const auto& [k, v] : kOptions) lib->setOptionString(w->h, k, v);
  int rc = lib->initialize(w->h);
  if (rc < 0) return vesk::Failf("mpv: initialize failed: {}", lib->ErrorString(rc));
  // The ids come back as reply_userdata, by which WaitAndRenderThumbFrame tells the properties
  // apart. It also checks the formats, so a format changed here must change there too.
  lib->observeProperty(w->h, static_cast<uint64_t>(ThumbProp::kWidth), "dwidth", MPV_FORMAT_INT64);
  lib->observeProperty(w->h, static_cast<uint64_t>(ThumbProp::kHeight), "dheight", MPV_FORMAT_INT64);
  lib->observeProperty(w->h, static_cast<uint64_t>(ThumbProp::kEofReached), "eof-reached", MPV_FORMAT_FLAG);
  // An array rather than a literal, because the parameter takes a pointer to non-const data.
  char api_type[] = "sw";
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api_type}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  rc = lib->renderContextCreate(&w->rctx, w->h, params);
  if (rc < 0 || !w->rctx) {
    // Keeps Close from freeing a context whose creation failed.
    w->rctx = nullptr;
    return vesk::Failf("mpv: sw render context create failed: {}", lib->ErrorString(rc));
  }
  w->lastUsed = Clock::now();
  return w;
}

// A new core is made after the lock is released, so a slow start holds up no hand-back. A pooled
// core was reset when it was released, but may still have late events queued; ExtractFrame drains
// those.
Result<std::unique_ptr<ThumbWorker>> AcquireThumbWorker(const Api* lib) {
  Pool& pool = ThumbPool();
  {
    std::lock_guard lock(pool.mu);
    if (!pool.idle.empty()) {
      auto w = std::move(pool.idle.back());
      pool.idle.pop_back();
      return w;
    }
  }
  return NewThumbWorker(lib);
}

// Pools the core if the extraction left it usable, the reset worked and there is room; otherwise
// closes it. The reset runs before the lock is taken, since it can last 250 ms or more.
void ReleaseThumbWorker(std::unique_ptr<ThumbWorker> w, bool reusable) {
  if (!w) return;
  if (reusable && w->ResetToIdle()) {
    w->lastUsed = Clock::now();
    Pool& pool = ThumbPool();
    std::unique_lock lock(pool.mu);
    if (static_cast<int>(pool.idle.size()) < kMaxIdle) {
      pool.idle.push_back(std::move(w));
      RestartReapTimerLocked(pool, lock);
      return;
    }
  }
  // The lock's scope has ended, so closing the core blocks nobody.
  w.reset();
}

// Renders the current frame into a fresh buffer whose start and stride are multiples of 64, an
// alignment that suits libmpv's vectorised conversion. Sides below 2 are raised to 2.
Result<Picture> RenderSWFrame(const Api* lib, mpv_render_context* rctx, int w, int h) {
  if (w < 2) w = 2;
  if (h < 2) h = 2;
  // Rounds the row up to a multiple of 64 bytes: w = 100 needs 400, and (400 + 63) / 64 * 64 =
  // 448.
  size_t stride = (static_cast<size_t>(w) * 4 + 63) / 64 * 64;
  Picture p;
  p.width = w;
  p.height = h;
  p.stride = static_cast<int>(stride);
  p.pixels.resize(stride * h + 64);
  auto addr = reinterpret_cast<uintptr_t>(p.pixels.data());
  // The 64 spare bytes leave room for this shift: an address 16 past a boundary gives 48, and the
  // outer % 64 turns 64 into 0 for an aligned one. Moving the Picture keeps the buffer; in a copy
  // the offset still finds the rows, but they may lose the alignment.
  p.offset = static_cast<size_t>((64 - addr % 64) % 64);
  int size[2] = {w, h};
  char format[] = "rgb0";
  void* ptr = p.pixels.data() + p.offset;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, ptr},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  int rc = lib->renderContextRender(rctx, params);
  if (rc < 0) return vesk::Failf("mpv: sw render failed: {}", lib->ErrorString(rc));
  // "rgb0" leaves the fourth byte undefined.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < w; ++x) row[x * 4 + 3] = 255;
  }
  return p;
}

// The playlist entry the last "loadfile" made; 0 when libmpv does not say.
int64_t LoadedEntryId(const Api* lib, mpv_handle* h) {
  int64_t id = 0;
  if (lib->getProperty(h, "playlist/0/id", MPV_FORMAT_INT64, &id) < 0) return 0;
  return id;
}

// |entry| is the playlist entry being waited for (0: any). An end-of-file
// event of another entry belongs to the file this core showed before (its stop
// can be reported after the core was pooled, or after a replacing load) and
// must not end this wait.
Result<Picture> WaitAndRenderThumbFrame(const Context& ctx, ThumbWorker* wk, int max_width, int64_t w, int64_t h,
                                        int64_t entry = 0) {
  const Api* lib = wk->lib;
  // |restarted| says that the load or seek has landed, and |held| keeps the newest picture. The
  // two can come in either order, so the loop returns once it has both.
  bool ended = false, restarted = false;
  std::optional<Picture> held;
  for (;;) {
    if (ctx.Done()) return Fail(*ctx.Err());
    if (lib->renderContextUpdate && (lib->renderContextUpdate(wk->rctx) & MPV_RENDER_UPDATE_FRAME)) {
      if (w <= 0 || h <= 0) {
        // The size events may trail the first frame, and a paused core may not
        // offer another one; the size is read here so this frame can be used.
        int64_t dw = 0, dh = 0;
        if (lib->getProperty(wk->h, "dwidth", MPV_FORMAT_INT64, &dw) >= 0 &&
            lib->getProperty(wk->h, "dheight", MPV_FORMAT_INT64, &dh) >= 0 && dw > 0 && dh > 0) {
          w = dw;
          h = dh;
        }
      }
      if (w <= 0 || h <= 0) {
        // Keeps libmpv decoding until the size is known.
        (void)RenderSWFrame(lib, wk->rctx, 2, 2);
      } else {
        auto [tw, th] = ScaleThumbDimensions(static_cast<int>(w), static_cast<int>(h), max_width);
        ASSIGN_OR_RETURN(Picture p, RenderSWFrame(lib, wk->rctx, tw, th));
        held = std::move(p);
      }
    }
    if (restarted && held) return std::move(*held);
    // |ended| comes from eof-reached, which the kept-open file sets without an end-of-file event.
    // A picture already held outweighs it, and the loop goes on to wait for the restart.
    if (ended && !held) return vesk::Failf(vesk::ErrorCode::kNotFound, "{}", kEofText);
    // New frames are found by polling renderContextUpdate, not by an event, so the wait is kept to
    // 5 ms.
    mpv_event* ev = lib->waitEvent(wk->h, 0.005);
    if (!ev) continue;
    switch (ev->event_id) {
      case MPV_EVENT_SHUTDOWN:
        // ExtractFrame knows a dead core by kClosed and does not pool it.
        return vesk::Failf(vesk::ErrorCode::kClosed, "mpv: shutdown before frame ready");
      case MPV_EVENT_END_FILE: {
        auto* e = static_cast<mpv_event_end_file*>(ev->data);
        // Leaves the switch only; the loop goes on waiting.
        if (e && entry > 0 && e->playlist_entry_id != entry) break;
        // A load error carries no kNotFound, so ExtractFrame gives up at once. The plain end of
        // file below does, and leads to a second try from the start.
        if (e && e->reason == MPV_END_FILE_REASON_ERROR)
          return vesk::Failf("mpv: load error: {}", lib->ErrorString(e->error));
        return vesk::Failf(vesk::ErrorCode::kNotFound, "{}", kEofText);
      }
      case MPV_EVENT_PLAYBACK_RESTART:
        restarted = true;
        // Without renderContextUpdate no frame can be polled for, so the restart itself is the
        // signal to render, provided the size is known.
        if (!lib->renderContextUpdate && w > 0 && h > 0) {
          auto [tw, th] = ScaleThumbDimensions(static_cast<int>(w), static_cast<int>(h), max_width);
          return RenderSWFrame(lib, wk->rctx, tw, th);
        }
        break;
      case MPV_EVENT_PROPERTY_CHANGE: {
        auto* p = static_cast<mpv_event_property*>(ev->data);
        // A property without a value, such as the size before any video is open, is reported
        // without data.
        if (!p || !p->data) break;
        const auto id = static_cast<ThumbProp>(ev->reply_userdata);
        if (id == ThumbProp::kWidth && p->format == MPV_FORMAT_INT64) w = *static_cast<int64_t*>(p->data);
        else if (id == ThumbProp::kHeight && p->format == MPV_FORMAT_INT64) h = *static_cast<int64_t*>(p->data);
        else if (id == ThumbProp::kEofReached && p->format == MPV_FORMAT_FLAG) ended = *static_cast<int*>(p->data) != 0;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

// The limit applies to the longer side, and a video is never enlarged: at 640, 1920x1080 becomes
// 640x360 and 1080x1920 becomes 360x640. Limits below 32 count as 32.
std::pair<int, int> ScaleThumbDimensions(int w, int h, int max_width) {
  int m = max_width < 32 ? 32 : max_width;
  // An unknown size gets a 16:9 box: m = 100 gives 900 / 16 = 56, already even.
  if (w < 1 || h < 1) return {m, (9 * m / 16) & ~1};
  double f = 1;
  if (w >= h && w > m) f = static_cast<double>(m) / w;
  if (h > w && h > m) f = static_cast<double>(m) / h;
  auto side = [f](int v) {
    // Clearing the lowest bit makes the side even, so 101 becomes 100. A side of 1 would become 0
    // and is raised to 2.
    int r = static_cast<int>(std::round(v * f)) & ~1;
    return r < 2 ? 2 : r;
  };
  return {side(w), side(h)};
}

// Mean brightness from 0 to 255, taken on a grid instead of every pixel: 640x360 is read at each
// 40th column and 22nd row, 16 * 17 = 272 samples. Sides below 32 use a step of 1.
double FrameMeanLuma(const Picture& p) {
  if (p.empty()) return 0;
  int sx = std::max(1, p.width / 16), sy = std::max(1, p.height / 16);
  double sum = 0;
  int n = 0;
  for (int y = 0; y < p.height; y += sy) {
    for (int x = 0; x < p.width; x += sx) {
      const uint8_t* px = p.At(x, y);
      sum += 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// The result is packed, with a stride of width * 4 and offset 0, whatever padding the input has.
// An empty picture or another angle gives back a plain copy.
Picture RotateRGBA(const Picture& p, int angle) {
  if (p.empty() || (angle != 90 && angle != 180 && angle != 270)) return p;
  Picture out;
  bool swap = angle != 180;
  out.width = swap ? p.height : p.width;
  out.height = swap ? p.width : p.height;
  out.stride = out.width * 4;
  out.pixels.resize(static_cast<size_t>(out.stride) * out.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int nx, ny;
      // For a 3x2 picture the pixel (2, 1) goes to nx = 2 - 1 - 1 = 0, ny = 2, the bottom left of
      // the 2x3 result.
      if (angle == 90) { nx = p.height - 1 - y; ny = x; }
      else if (angle == 180) { nx = p.width - 1 - x; ny = p.height - 1 - y; }
      else { nx = y; ny = p.width - 1 - x; }
      std::memcpy(out.Row(ny) + nx * 4, p.At(x, y), 4);
    }
  }
  return out;
}

// The double modulo brings negative angles into 0 to 359: -90 % 360 is -90, plus 360 is 270. Each
// turn covers the angles around it, so 134 still counts as 90 and 135 as 180.
int QuarterTurnFor(int64_t rotate) {
  int64_t r = ((rotate % 360) + 360) % 360;
  if (r >= 45 && r <= 134) return 90;
  if (r >= 135 && r <= 224) return 180;
  if (r >= 225 && r <= 314) return 270;
  return 0;
}

Result<std::string> EncodeJpeg(const Picture& p, int quality) {
  if (p.empty()) return Fail(vesk::Error::Wrap(vesk::Error("empty picture"), "mpv: jpeg encode failed"));
  tjhandle tj = tjInitCompress();
  if (!tj) return Fail(vesk::Error::Wrap(vesk::Error(tjGetErrorStr()), "mpv: jpeg encode failed"));
  // A null buffer makes TurboJPEG allocate the output itself, so it must be released with tjFree,
  // on failure as well.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, p.Row(0), p.width, p.stride, p.height, TJPF_RGBX, &buf, &size, TJSAMP_420, quality,
                       TJFLAG_FASTDCT);
  if (rc != 0) {
    // Read before tjDestroy, because the text belongs to the handle.
    vesk::Error cause(tjGetErrorStr2(tj));
    if (buf) tjFree(buf);
    tjDestroy(tj);
    return Fail(vesk::Error::Wrap(cause, "mpv: jpeg encode failed"));
  }
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// The order of the local guards matters, as they are destroyed in reverse: hand_back first, then
// the hook, the timeout and the slot. An early return undoes just what has been set up by then.
Result<std::string> ExtractFrame(const Context& ctx, const std::string& raw_path, int max_width) {
  std::string path(vesk::TrimSpace(raw_path));
  if (path.empty()) return vesk::Failf("mpv: empty file path");
  ASSIGN_OR_RETURN(Loaded loaded, EnsureLoaded());
  const Api* lib = loaded.api;
  // Negative widths count as 0 too. Tiny ones pass here and are raised to 32 by
  // ScaleThumbDimensions.
  int m = max_width < 1 ? 640 : (max_width > 1280 ? 1280 : max_width);

  // Waits on the caller's own context; the 6 or 12 s start further down, so queueing does not use
  // up extraction time. The releasing guard follows the acquire, so a failed one gives nothing
  // back.
  RETURN_IF_ERROR(ExtractionSlots().Acquire(ctx));
  struct SlotRelease {
    ~SlotRelease() { ExtractionSlots().Release(); }
  } slot_release;

  // Lowered only to recognise the scheme; the file is loaded under its original spelling.
  std::string lower = vesk::AsciiLower(path);
  bool remote = lower.starts_with("http://") || lower.starts_with("https://");
  auto [tctx, cancel_t] = vesk::WithTimeout(ctx, remote ? std::chrono::seconds(12) : std::chrono::seconds(6));
  struct CancelOnExit {
    vesk::CancelFunc f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel_t};

  ASSIGN_OR_RETURN(std::unique_ptr<ThumbWorker> wk, AcquireThumbWorker(lib));
  // Stays false on early returns, so a core that refuses the load command is closed.
  bool reusable = false;
  // Wakes a pending wait on the core at once when the context ends.
  vesk::CancelHook wake(tctx, [lib, h = wk->h] { lib->wakeup(h); });
  // Runs before cancel_on_exit and slot_release: withdraw, then hand back.
  struct HandBack {
    vesk::CancelHook& wake;
    std::unique_ptr<ThumbWorker>& wk;
    bool& reusable;
    ~HandBack() {
      // The hook holds the raw handle, which the release may destroy or pass on to another
      // extraction, so it has to go first.
      wake.Withdraw();
      ReleaseThumbWorker(std::move(wk), reusable);
    }
  } hand_back{wake, wk, reusable};

  // Events left over from the core's previous file must not be read as this one's.
  wk->DrainEvents();
  lib->setPropertyString(wk->h, "pause", "yes");
  // Set on each use, because a pooled core keeps its properties and an earlier retry may have left
  // "start" at "none".
  lib->setPropertyString(wk->h, "start", "10%");
  RETURN_IF_ERROR(ExecCommand(lib, wk->h, {"loadfile", path, "replace"}));
  auto frame = WaitAndRenderThumbFrame(tctx, wk.get(), m, 0, 0, LoadedEntryId(lib, wk->h));
  // A file can end without a frame when started at 10 %, for instance a very short one, so it is
  // loaded once more from its beginning. Load errors and an ended context are not retried.
  if (!frame && frame.error().IsNotFound() && !tctx.Done()) {
    lib->setPropertyString(wk->h, "start", "none");
    if (ExecCommand(lib, wk->h, {"loadfile", path, "replace"}))
      frame = WaitAndRenderThumbFrame(tctx, wk.get(), m, 0, 0, LoadedEntryId(lib, wk->h));
  }
  if (!frame) {
    // A file that yields no picture does not spoil the core, which may be pooled again; one that
    // timed out or shut down is closed.
    reusable = !tctx.Done() && !frame.error().Is(vesk::ErrorCode::kClosed);
    return Fail(frame.error());
  }
  Picture pic = std::move(*frame);

  double luma = FrameMeanLuma(pic);
  if (luma < 18) {
    double duration = 0;
    if (lib->getProperty(wk->h, "duration", MPV_FORMAT_DOUBLE, &duration) < 0) duration = 0;
    // A duration that cannot be read counts as 0 and so skips the second try.
    if (duration >= 8) {
      // The size is passed along because a seek within the same file need not report it again.
      int64_t dw = 0, dh = 0;
      if (lib->getProperty(wk->h, "dwidth", MPV_FORMAT_INT64, &dw) < 0) dw = 0;
      if (lib->getProperty(wk->h, "dheight", MPV_FORMAT_INT64, &dh) < 0) dh = 0;
      if (ExecCommand(lib, wk->h, {"seek", "30", "absolute-percent", "exact"})) {
        auto second = WaitAndRenderThumbFrame(tctx, wk.get(), m, dw, dh);
        // The second picture is a bonus: if its wait fails or it is no brighter, the first one is
        // used.
        if (second && luma < FrameMeanLuma(*second)) pic = std::move(*second);
      }
    }
  }
  int64_t rotate = 0;
  if (lib->getProperty(wk->h, "video-params/rotate", MPV_FORMAT_INT64, &rotate) < 0) rotate = 0;
  // With video-rotate off the output parameters say 0; the track still carries
  // the stream's rotation.
  if (rotate == 0 && lib->getProperty(wk->h, "current-tracks/video/demux-rotation", MPV_FORMAT_INT64, &rotate) < 0) rotate = 0;
  // Turning after scaling keeps the limit, which is on the longer side: 320x240 turned by 90
  // degrees is 240x320.
  pic = RotateRGBA(pic, QuarterTurnFor(rotate));
  // If the context has ended by now the JPEG is still returned, but the core is closed.
  reusable = !tctx.Done();
  return EncodeJpeg(pic, 82);
}

int IdleThumbWorkersForTesting() {
  Pool& pool = ThumbPool();
  std::lock_guard lock(pool.mu);
  return static_cast<int>(pool.idle.size());
}

void DrainThumbPoolForTesting() {
  // Declared before the lock, and ReplaceReapLocked unlocks, so the cores close outside the lock
  // when |out| goes. Cores lent to a running extraction are not touched.
  std::vector<std::unique_ptr<ThumbWorker>> out;
  Pool& pool = ThumbPool();
  std::unique_lock lock(pool.mu);
  out.swap(pool.idle);
  ReplaceReapLocked(pool, lock, vesk::DelayedCall());
}

void ReapIdleThumbWorkersForTesting(int ahead_ms) { ReapIdle(Clock::now() + std::chrono::milliseconds(ahead_ms)); }

}  // namespace orvan::mpv
