#include "app/internal/mpv/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "app/internal/mpv/blur_shader.h"
#include "app/internal/mpv/libmpv.h"
#include "app/internal/mpv/thread_reaper.h"
#include "app/internal/mpv/video_host.h"
#include "framework/base/context.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::mpv {
namespace internal {

namespace {

// Property text from libmpv; anything that is not an int is 0.
int ParseIntOr0(const std::string& s) { return vesk::ParseInt<int>(vesk::TrimSpace(s)).value_or(0); }

// Marks the reply of a sub-add that selects its track; the low bits hold the
// count of subtitle choices made when it was sent.
constexpr uint64_t kSubAddReply = uint64_t{1} << 62;

// The properties the event task observes. The value is the reply id libmpv hands
// back with each change, so the observe list and the dispatch share one name.
enum class Prop : uint64_t {
  kTimePos = 1,
  kDuration,
  kPause,
  kPausedForCache,
  kEofReached,
  kVolume,
  kMute,
  kSpeed,
  kVideoWidth,
  kVideoHeight,
  kVideoCodec,
  kHwdecCurrent,
  kAudioId,
  kSubId,
  kTrackCount,
  kCacheBufferingState,
  kDemuxerCacheTime,
  kCacheSpeed,
  kContainerFps,
  kFrameDropCount,
  kPrimaries,
  kGamma,
  kAudioCodecName,
  kAudioChannelCount,
  kSubDelay,
  kSubScale,
  kAudioDelay,
  kOsdMarginLeft,
  kOsdMarginTop,
  kCoreIdle,
  kColorMatrix,
  kAudioOutFormat,
  kVoConfigured,
};

struct Observed {
  Prop id;
  const char* name;
  mpv_format format;
};

constexpr Observed kObserved[] = {
    {Prop::kTimePos, "time-pos", MPV_FORMAT_DOUBLE},
    {Prop::kDuration, "duration", MPV_FORMAT_DOUBLE},
    {Prop::kPause, "pause", MPV_FORMAT_FLAG},
    {Prop::kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Prop::kCoreIdle, "core-idle", MPV_FORMAT_FLAG},
    {Prop::kEofReached, "eof-reached", MPV_FORMAT_FLAG},
    {Prop::kVolume, "volume", MPV_FORMAT_DOUBLE},
    {Prop::kMute, "mute", MPV_FORMAT_FLAG},
    {Prop::kSpeed, "speed", MPV_FORMAT_DOUBLE},
    {Prop::kVideoWidth, "video-params/w", MPV_FORMAT_INT64},
    {Prop::kVideoHeight, "video-params/h", MPV_FORMAT_INT64},
    {Prop::kVideoCodec, "video-codec", MPV_FORMAT_STRING},
    {Prop::kHwdecCurrent, "hwdec-current", MPV_FORMAT_STRING},
    {Prop::kAudioId, "aid", MPV_FORMAT_INT64},
    {Prop::kSubId, "sid", MPV_FORMAT_INT64},
    {Prop::kTrackCount, "track-list/count", MPV_FORMAT_INT64},
    {Prop::kCacheBufferingState, "cache-buffering-state", MPV_FORMAT_INT64},
    {Prop::kDemuxerCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {Prop::kCacheSpeed, "cache-speed", MPV_FORMAT_INT64},
    {Prop::kContainerFps, "container-fps", MPV_FORMAT_DOUBLE},
    {Prop::kFrameDropCount, "frame-drop-count", MPV_FORMAT_INT64},
    {Prop::kPrimaries, "video-params/primaries", MPV_FORMAT_STRING},
    {Prop::kGamma, "video-params/gamma", MPV_FORMAT_STRING},
    {Prop::kAudioCodecName, "audio-codec-name", MPV_FORMAT_STRING},
    {Prop::kAudioChannelCount, "audio-params/channel-count", MPV_FORMAT_INT64},
    {Prop::kSubDelay, "sub-delay", MPV_FORMAT_DOUBLE},
    {Prop::kSubScale, "sub-scale", MPV_FORMAT_DOUBLE},
    {Prop::kAudioDelay, "audio-delay", MPV_FORMAT_DOUBLE},
    {Prop::kOsdMarginLeft, "osd-dimensions/ml", MPV_FORMAT_INT64},
    {Prop::kOsdMarginTop, "osd-dimensions/mt", MPV_FORMAT_INT64},
    {Prop::kColorMatrix, "video-params/colormatrix", MPV_FORMAT_STRING},
    {Prop::kAudioOutFormat, "audio-out-params/format", MPV_FORMAT_STRING},
    {Prop::kVoConfigured, "vo-configured", MPV_FORMAT_FLAG},
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sets a string-list option through libmpv's node form, so that one header line
// holding a comma stays one element.
void SetStringListOption(const Api* api, mpv_handle* h, const char* name, const std::vector<std::string>& list) {
  if (list.empty()) return;
  std::vector<std::string> copies(list.begin(), list.end());
  std::vector<mpv_node> nodes(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    nodes[i].format = MPV_FORMAT_STRING;
    nodes[i].u.string = copies[i].data();
  }
  mpv_node_list nl{};
  nl.num = static_cast<int>(nodes.size());
  nl.values = nodes.data();
  nl.keys = nullptr;
  mpv_node top{};
  top.format = MPV_FORMAT_NODE_ARRAY;
  top.u.list = &nl;
  api->setOption(h, name, MPV_FORMAT_NODE, &top);
}

}  // namespace

// The state shared by a Player handle and its event task.
class PlayerCore : public std::enable_shared_from_this<PlayerCore> {
 public:
  PlayerCore(const Api* api, mpv_handle* h, bool has_video, bool blur, std::function<void(const Snapshot&)> cb)
      : api_(api), handle_(h), on_update_(std::move(cb)), state_(has_video, blur) {
    auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
    done_ = ctx;
    close_done_ = cancel;
  }

  // Immutable after construction.
  const Api* api_;
  mpv_handle* handle_;
  std::function<void(const Snapshot&)> on_update_;
  vesk::Context done_;  // done when the event task has ended
  vesk::CancelFunc close_done_;

  std::atomic<bool> closed_{false};
  // Taken by the event task around the check that starts a callback and by Close
  // around closing, so that no callback starts once Close has begun.
  std::mutex callback_mu_;
  std::mutex thread_mu_;
  // Guarded by thread_mu_. The task is taken out once, by the first Close.
  std::thread event_task_;
  std::thread::id event_task_id_;
  mutable std::shared_mutex handle_mu_;
  bool handle_alive_ = true;  // Guarded by handle_mu_.
  mutable std::shared_mutex mu_;
  PlayerState state_;  // Guarded by mu_.
  // Held from building a blur option string until it is sent, so that libmpv
  // gets the strings in the order they were recorded as sent: the UI's regions
  // and the event task's margins would otherwise overtake each other, leaving
  // libmpv on an older string that is never sent again. Taken before mu_.
  std::mutex blur_mu_;
  // Held from reading the subtitle choice until what it decides has reached
  // libmpv (a choice, or a sidecar added and the off state kept): a choice
  // made in between would otherwise be overruled by a decision taken on the
  // choice before it. Taken before mu_.
  std::mutex sid_mu_;

  Snapshot CopySnapshot() const {
    std::shared_lock lock(mu_);
    return state_.snap;
  }

  template <typename Fn>
  bool WithHandle(bool force, Fn&& fn) {
    std::shared_lock lock(handle_mu_);
    if (!handle_alive_ || (closed_.load() && !force)) return false;
    fn(handle_);
    return true;
  }

  Status CommandAsyncOnHandle(mpv_handle* h, const std::vector<std::string>& words, uint64_t reply = 0) {
    std::vector<std::string> copies(words.begin(), words.end());
    std::vector<const char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& c : copies) argv.push_back(c.c_str());
    argv.push_back(nullptr);
    int rc = api_->commandAsync(h, reply, argv.data());
    if (rc < 0) {
      return vesk::Failf("mpv command {} failed ({}): {}", vesk::Quote(words.empty() ? "" : words[0]), rc,
                         api_->ErrorString(rc));
    }
    return vesk::Ok();
  }

  Status CommandAsync(const std::vector<std::string>& words, uint64_t reply = 0) {
    Status result = vesk::Ok();
    bool ran = WithHandle(false, [&](mpv_handle* h) { result = CommandAsyncOnHandle(h, words, reply); });
    if (!ran) return vesk::Failf("mpv: player closed");
    return result;
  }

  void SetDoubleAsync(const char* name, double v) {
    WithHandle(false, [&](mpv_handle* h) { api_->setPropertyAsync(h, 0, name, MPV_FORMAT_DOUBLE, &v); });
  }
  void SetFlagAsync(const char* name, bool v) {
    int flag = v ? 1 : 0;
    WithHandle(false, [&](mpv_handle* h) { api_->setPropertyAsync(h, 0, name, MPV_FORMAT_FLAG, &flag); });
  }
  void SetStringSync(const char* name, const std::string& v) {
    WithHandle(false, [&](mpv_handle* h) { api_->setPropertyString(h, name, v.c_str()); });
  }
  // A choice set and undone before libmpv reports it is never reported: libmpv
  // compares with the value it last sent. The reply comes through the event
  // loop after everything already queued, so the snapshot ends on what is set.
  void ReadBackAsync(Prop id, const char* name) {
    WithHandle(false, [&](mpv_handle* h) {
      api_->getPropertyAsync(h, static_cast<uint64_t>(id), name, MPV_FORMAT_INT64);
    });
  }

  void SendBlurOpts(const std::optional<std::string>& opts) {
    if (opts) (void)CommandAsync({"set", "glsl-shader-opts", *opts});
  }

  // Called with sid_mu_ held.
  void AddExternalSubtitleNow(const ExternalSub& sub) {
    bool subs_disabled;
    uint64_t reply = 0;
    {
      std::unique_lock lock(mu_);
      subs_disabled = state_.subsDisabled;
      if (sub.Select && !subs_disabled) {
        state_.subChoices = (state_.subChoices + 1) & ~kSubAddReply;
        state_.chosenSid.clear();
        state_.chosenSidecar = sub.URL;
        reply = kSubAddReply | state_.subChoices;
      }
    }
    const bool select = sub.Select && !subs_disabled;
    const char* flag = select ? "select" : "auto";
    (void)CommandAsync({"sub-add", sub.URL, flag, sub.Title, sub.Language}, reply);
    // Adding a track may select it; keep subtitles off when the user chose so.
    if (subs_disabled) SetStringSync("sid", "no");
  }

  std::string GetStringProp(const char* name) {
    char* raw = api_->getPropertyString(handle_, name);
    if (!raw) return std::string();
    std::string s = BoundedCString(raw);
    api_->free(raw);
    return s;
  }

  std::vector<Track> ReadTracks() {
    std::vector<Track> out;
    int count = ParseIntOr0(GetStringProp("track-list/count"));
    for (int i = 0; i < count; ++i) {
      std::string p = fmt::format("track-list/{}/", i);
      auto get = [&](const char* field) { return GetStringProp((p + field).c_str()); };
      Track t;
      t.ID = ParseIntOr0(get("id"));
      t.Type = get("type");
      if (t.ID <= 0 || t.Type.empty()) continue;
      // An untitled sidecar is named after its URL's last part, token included.
      t.Title = vesk::RedactSecrets(get("title"));
      t.Lang = get("lang");
      t.Codec = get("codec");
      t.Selected = get("selected") == "yes";
      t.External = get("external") == "yes";
      t.ExternalFilename = get("external-filename");
      t.Default = get("default") == "yes";
      out.push_back(std::move(t));
    }
    return out;
  }

  Delivery DoRefresh(bool restart) {
    RefreshInput in;
    in.tracks = ReadTracks();
    in.margin_l = ParseIntOr0(GetStringProp("osd-dimensions/ml"));
    in.margin_t = ParseIntOr0(GetStringProp("osd-dimensions/mt"));
    in.paused_for_cache = GetStringProp("paused-for-cache") == "yes";
    in.core_idle = GetStringProp("core-idle") == "yes";
    in.vo_configured = GetStringProp("vo-configured") == "yes";
    in.eof_reached = GetStringProp("eof-reached") == "yes";
    in.playback_restart = restart;
    std::lock_guard blur_lock(blur_mu_);
    std::optional<std::string> blur;
    {
      std::unique_lock lock(mu_);
      blur = state_.Refresh(in);
    }
    SendBlurOpts(blur);
    return {true, true};
  }

  // A selecting sub-add lands when its download ends, which can be after the
  // user chose another subtitle or none, or after a sidecar selected later
  // has landed; that later choice wins.
  void OnSubtitleAdded(uint64_t choices_then) {
    std::lock_guard sid_lock(sid_mu_);
    std::string sid, sidecar;
    {
      std::shared_lock lock(mu_);
      if (state_.subChoices == choices_then) return;
      sid = state_.chosenSid;
      sidecar = state_.chosenSidecar;
    }
    if (!sidecar.empty()) {
      // Until the later sidecar has landed there is nothing to go back to: it
      // selects itself when it does. Added twice, the newer track is the one.
      int id = 0;
      for (const Track& t : ReadTracks()) {
        if (t.Type == "sub" && t.External && t.ExternalFilename == sidecar) id = std::max(id, t.ID);
      }
      if (id == 0) return;
      sid = fmt::format("{}", id);
    }
    SetStringSync("sid", sid);
    // The landed track's selection may have been seen (in a live track list)
    // and undone again before libmpv reported it.
    ReadBackAsync(Prop::kSubId, "sid");
  }

  Delivery OnFileLoaded() {
    {
      // A sidecar asked for from now on waits until the queued ones are sent.
      std::lock_guard sid_lock(sid_mu_);
      std::vector<ExternalSub> subs;
      {
        std::unique_lock lock(mu_);
        state_.fileLoaded = true;
        subs.swap(state_.pendingSubs);
      }
      for (const auto& s : subs) AddExternalSubtitleNow(s);
    }
    return DoRefresh(false);
  }

  Delivery OnProperty(Prop id, const mpv_event_property* p) {
    bool present = p && p->format != MPV_FORMAT_NONE && p->data;
    auto dbl = [&]() -> std::optional<double> {
      if (present && p->format == MPV_FORMAT_DOUBLE) return *static_cast<double*>(p->data);
      return std::nullopt;
    };
    auto i64 = [&]() -> std::optional<int64_t> {
      if (present && p->format == MPV_FORMAT_INT64) return *static_cast<int64_t*>(p->data);
      return std::nullopt;
    };
    auto flag = [&]() -> std::optional<bool> {
      if (present && p->format == MPV_FORMAT_FLAG) return *static_cast<int*>(p->data) != 0;
      return std::nullopt;
    };
    auto str = [&]() -> std::optional<std::string> {
      if (present && p->format == MPV_FORMAT_STRING) return BoundedCString(*static_cast<char**>(p->data));
      return std::nullopt;
    };
    constexpr Delivery kBoth{true, true};
    constexpr Delivery kQuiet{true, false};
    constexpr Delivery kNone{};
    // Reads through libmpv happen before mu_ is taken.
    if (id == Prop::kTrackCount) {
      auto tracks = ReadTracks();
      std::unique_lock lock(mu_);
      return state_.OnTrackList(std::move(tracks));
    }
    if (id == Prop::kPrimaries || id == Prop::kGamma || id == Prop::kColorMatrix) {
      std::string prim = GetStringProp("video-params/primaries");
      std::string gamma = GetStringProp("video-params/gamma");
      std::string matrix = GetStringProp("video-params/colormatrix");
      std::unique_lock lock(mu_);
      return state_.OnColour(prim, gamma, matrix);
    }
    if (id == Prop::kOsdMarginLeft || id == Prop::kOsdMarginTop) {
      std::lock_guard blur_lock(blur_mu_);
      std::optional<std::string> blur;
      {
        std::unique_lock lock(mu_);
        std::optional<int> v;
        if (auto x = i64()) v = static_cast<int>(*x);
        if (!v) return kNone;
        blur = id == Prop::kOsdMarginLeft ? state_.OnMargins(v, std::nullopt) : state_.OnMargins(std::nullopt, v);
      }
      SendBlurOpts(blur);
      return kNone;
    }
    if (id == Prop::kVoConfigured && !flag().value_or(false)) {
      // libmpv's X11 output leaves Xlib's default error handler behind when it
      // ends, also while the player goes on (stopped, failed, video track
      // dropped); from then on any X error of the hosts would end the process.
      ReclaimXErrorHandler();
    }
    std::unique_lock lock(mu_);
    Snapshot& s = state_.snap;
    switch (id) {
      case Prop::kTimePos:
        if (auto v = dbl()) return state_.OnTimePos(*v);
        return kNone;
      case Prop::kDuration:
        if (auto v = dbl()) return state_.OnDuration(*v);
        return kNone;
      case Prop::kPause:
        if (auto v = flag()) return state_.OnPause(*v);
        return kNone;
      case Prop::kPausedForCache:
        return state_.OnPausedForCache(flag());
      case Prop::kEofReached:
        if (auto v = flag()) return state_.OnEofReached(*v);
        return kNone;
      case Prop::kVolume:
        if (auto v = dbl()) { s.Volume = *v; return kBoth; }
        return kNone;
      case Prop::kMute:
        if (auto v = flag()) { s.Muted = *v; return kBoth; }
        return kNone;
      case Prop::kSpeed:
        if (auto v = dbl()) { s.Speed = *v; return kBoth; }
        return kNone;
      case Prop::kVideoWidth:
        if (auto v = i64()) { s.VideoW = static_cast<int>(*v); return kBoth; }
        return kNone;
      case Prop::kVideoHeight:
        if (auto v = i64()) { s.VideoH = static_cast<int>(*v); return kBoth; }
        return kNone;
      case Prop::kVideoCodec:
        if (auto v = str()) { s.VideoCodec = *v; return kBoth; }
        return kNone;
      case Prop::kHwdecCurrent:
        if (auto v = str()) { s.Hwdec = *v; return kBoth; }
        return kNone;
      case Prop::kAudioId:
        s.AudioID = static_cast<int>(i64().value_or(0));
        return kBoth;
      case Prop::kSubId:
        s.SubID = static_cast<int>(i64().value_or(0));
        return kBoth;
      case Prop::kCacheBufferingState:
        if (auto v = i64()) { s.CachePct = static_cast<int>(*v); return kQuiet; }
        return kNone;
      case Prop::kDemuxerCacheTime:
        if (auto v = dbl(); v && *v >= 0) { s.CacheTime = SecondsToNs(*v); return kQuiet; }
        return kNone;
      case Prop::kCacheSpeed:
        if (auto v = i64()) { s.CacheSpeed = *v < 0 ? 0 : *v; return kQuiet; }
        return kNone;
      case Prop::kContainerFps:
        if (auto v = dbl()) { s.FPS = *v; return kBoth; }
        return kNone;
      case Prop::kFrameDropCount:
        if (auto v = i64()) { s.DroppedFrames = *v; return kQuiet; }
        return kNone;
      case Prop::kAudioCodecName:
        if (auto v = str()) { s.AudioCodec = *v; return kBoth; }
        return kNone;
      case Prop::kAudioChannelCount:
        if (auto v = i64()) { s.AudioChannels = static_cast<int>(*v); return kBoth; }
        return kNone;
      case Prop::kSubDelay:
        if (auto v = dbl()) { s.SubDelay = *v; return kBoth; }
        return kNone;
      case Prop::kSubScale:
        if (auto v = dbl()) { s.SubScale = *v; return kBoth; }
        return kNone;
      case Prop::kAudioDelay:
        if (auto v = dbl()) { s.AudioDelay = *v; return kBoth; }
        return kNone;
      case Prop::kCoreIdle:
        return state_.OnCoreIdle(flag());
      case Prop::kAudioOutFormat:
        if (auto v = str()) { s.AudioOutFormat = *v; return kBoth; }
        return kNone;
      case Prop::kVoConfigured:
        return state_.OnVoConfigured(flag());
      default:
        return kNone;
    }
  }

  // Returns false when the task must end.
  bool HandleEvent(const mpv_event* ev, Delivery* d) {
    switch (ev->event_id) {
      case MPV_EVENT_SHUTDOWN:
        return false;
      case MPV_EVENT_LOG_MESSAGE: {
        auto* m = static_cast<const mpv_event_log_message*>(ev->data);
        if (!m) return true;
        std::unique_lock lock(mu_);
        *d = state_.OnLogMessage(BoundedCString(m->prefix), BoundedCString(m->text));
        return true;
      }
      case MPV_EVENT_END_FILE: {
        auto* e = static_cast<const mpv_event_end_file*>(ev->data);
        if (!e) return true;
        std::string text = e->reason == MPV_END_FILE_REASON_ERROR ? api_->ErrorString(e->error) : std::string();
        std::unique_lock lock(mu_);
        *d = state_.OnEndFile(e->reason, e->error, text);
        return true;
      }
      case MPV_EVENT_FILE_LOADED:
        *d = OnFileLoaded();
        return true;
      case MPV_EVENT_COMMAND_REPLY:
        if (ev->reply_userdata & kSubAddReply) OnSubtitleAdded(ev->reply_userdata & ~kSubAddReply);
        return true;
      case MPV_EVENT_VIDEO_RECONFIG:
        *d = DoRefresh(false);
        return true;
      case MPV_EVENT_PLAYBACK_RESTART:
        *d = DoRefresh(true);
        return true;
      case MPV_EVENT_PROPERTY_CHANGE:
      case MPV_EVENT_GET_PROPERTY_REPLY:
        *d = OnProperty(static_cast<Prop>(ev->reply_userdata), static_cast<const mpv_event_property*>(ev->data));
        return true;
      default:
        return true;
    }
  }

  // libmpv reports the end only as it notices it alongside another change: an
  // end reached while it stands still (paused at a seek's landing, or a file
  // that starts at its end) is never reported. A quiet moment asks for it.
  Delivery RecheckEnd() {
    {
      std::shared_lock lock(mu_);
      if (!state_.snap.Ready || state_.snap.Ended) return {};
    }
    if (GetStringProp("eof-reached") != "yes") return {};
    std::unique_lock lock(mu_);
    return state_.OnEofReached(true);
  }

  void EventLoop() {
    DeliveryThrottle throttle;
    try {
      while (!closed_.load()) {
        mpv_event* ev = api_->waitEvent(handle_, 0.25);
        Delivery d;
        if (!ev || ev->event_id == MPV_EVENT_NONE) {
          d = RecheckEnd();
        } else if (!HandleEvent(ev, &d)) {
          break;
        }
        if (d.deliver && on_update_ && throttle.Admit(d.urgent, NowNs())) {
          {
            std::lock_guard gate(callback_mu_);
            if (closed_.load()) break;
          }
          on_update_(CopySnapshot());
        }
      }
    } catch (const std::exception& e) {
      vesk::log::Printf("mpv: event task failed: {}", e.what());
    } catch (...) {
      vesk::log::Printf("mpv: event task failed");
    }
    closed_.store(true);
    {
      std::unique_lock lock(handle_mu_);
      handle_alive_ = false;
    }
    api_->terminateDestroy(handle_);
    ReclaimXErrorHandler();
    close_done_();
  }

  void Close() {
    bool first;
    {
      std::lock_guard gate(callback_mu_);
      first = !closed_.exchange(true);
    }
    if (first) {
      WithHandle(true, [&](mpv_handle* h) {
        (void)CommandAsyncOnHandle(h, {"quit"});
        api_->wakeup(h);
      });
    }
    std::thread task;
    std::thread::id task_id;
    {
      std::lock_guard lock(thread_mu_);
      task = std::move(event_task_);
      task_id = event_task_id_;
    }
    if (task_id == std::this_thread::get_id()) {
      // Closed from the callback: the task ends as soon as the callback returns.
      if (task.joinable()) JoinLater(std::move(task));
      return;
    }
    bool ended = done_.WaitFor(std::chrono::seconds(3));
    if (!task.joinable()) return;  // another Close joins it
    if (ended) {
      task.join();
      return;
    }
    // The callback still runs past the bound. It holds the core, so nothing it
    // touches goes; the task is joined once it ends.
    JoinLater(std::move(task));
  }
};

}  // namespace internal

using internal::PlayerCore;

Result<std::unique_ptr<Player>> Player::Open(OpenOptions opts) {
  ASSIGN_OR_RETURN(Loaded lib, EnsureLoaded());
  const Api* api = lib.api;
  if (vesk::TrimSpace(opts.URL).empty()) return vesk::Failf("mpv: empty URL");
  mpv_handle* h = api->create();
  if (!h) return vesk::Failf("mpv: mpv_create failed");

  std::string shader = opts.WID != 0 ? EnsureBlurShaderFile() : std::string();
  bool blur = false;
  auto settings = BuildOpenOptionList(opts, shader, internal::UsesDirect3D(), &blur);

  auto core = std::make_shared<PlayerCore>(api, h, opts.WID != 0, blur, opts.OnUpdate);
  {
    PlayerState& st = core->state_;
    st.pendingSubs = opts.ExternalSubs;
    st.subsDisabled = opts.SubID < 0;
    st.snap.Volume = ClampVolume(opts.Volume);
    st.snap.Muted = opts.Muted;
    st.snap.Speed = SpeedOrNormal(opts.Speed);
    st.snap.SubScale = !(opts.SubScale > 0) ? 1 : opts.SubScale;
  }
  // Rejected options keep libmpv's defaults; they must not stop the opening.
  for (const auto& s : settings) {
    switch (s.kind) {
      case OptionSetting::Kind::kString:
        api->setOptionString(h, s.name.c_str(), s.value.c_str());
        break;
      case OptionSetting::Kind::kInt64: {
        int64_t v = s.int_value;
        api->setOption(h, s.name.c_str(), MPV_FORMAT_INT64, &v);
        break;
      }
      case OptionSetting::Kind::kStringList:
        internal::SetStringListOption(api, h, s.name.c_str(), s.list);
        break;
    }
  }
  int rc = api->initialize(h);
  if (rc < 0) {
    std::string msg = api->ErrorString(rc);
    api->terminateDestroy(h);
    return vesk::Failf("mpv_initialize failed ({}): {}", rc, msg);
  }
  api->requestLogMessages(h, "warn");
  for (const auto& o : internal::kObserved) api->observeProperty(h, static_cast<uint64_t>(o.id), o.name, o.format);

  {
    std::lock_guard lock(core->thread_mu_);
    core->event_task_ = std::thread([core] { core->EventLoop(); });
    core->event_task_id_ = core->event_task_.get_id();
  }
  std::unique_ptr<Player> player(new Player(core));
  auto st = core->CommandAsync({"loadfile", opts.URL, "replace"});
  if (!st) {
    player->Close();
    return Fail(st.error());
  }
  return player;
}

Player::~Player() {
  if (core_) core_->Close();
}

mpv::Snapshot Player::Snapshot() const { return core_->CopySnapshot(); }

void Player::Play() {
  if (core_->closed_.load()) return;
  if (core_->CopySnapshot().Ended) Seek(0);
  core_->SetFlagAsync("pause", false);
}

void Player::Pause() {
  if (core_->closed_.load()) return;
  core_->SetFlagAsync("pause", true);
}

void Player::TogglePause() {
  if (core_->CopySnapshot().Paused) {
    Play();
    return;
  }
  if (core_->closed_.load()) return;
  core_->SetFlagAsync("pause", true);
}

void Player::Seek(int64_t position) {
  if (core_->closed_.load()) return;
  if (position < 0) position = 0;
  (void)core_->CommandAsync({"seek", FormatSeconds3(position), "absolute"});
}

// A setter given no number keeps what plays now rather than jump to the
// normal value.
void Player::SetVolume(double v) {
  if (!std::isnan(v)) core_->SetDoubleAsync("volume", ClampVolume(v));
}
void Player::SetMuted(bool muted) { core_->SetFlagAsync("mute", muted); }
void Player::SetSpeed(double v) {
  if (!std::isnan(v)) core_->SetDoubleAsync("speed", SpeedOrNormal(v));
}
void Player::SetSubDelay(double seconds) { core_->SetDoubleAsync("sub-delay", seconds); }
void Player::SetSubScale(double v) {
  if (!std::isnan(v)) core_->SetDoubleAsync("sub-scale", ClampSubScale(v));
}
void Player::SetAudioDelay(double seconds) { core_->SetDoubleAsync("audio-delay", seconds); }

void Player::SetAudioTrack(int id) {
  core_->SetStringSync("aid", id <= 0 ? "auto" : fmt::format("{}", id));
  core_->ReadBackAsync(internal::Prop::kAudioId, "aid");
}

void Player::SetSubtitleTrack(int id) {
  const std::string sid = id <= 0 ? "no" : fmt::format("{}", id);
  std::lock_guard sid_lock(core_->sid_mu_);
  {
    std::unique_lock lock(core_->mu_);
    core_->state_.subsDisabled = id <= 0;
    core_->state_.subChoices = (core_->state_.subChoices + 1) & ~internal::kSubAddReply;
    core_->state_.chosenSid = sid;
    core_->state_.chosenSidecar.clear();
  }
  core_->SetStringSync("sid", sid);
  core_->ReadBackAsync(internal::Prop::kSubId, "sid");
}

void Player::SetDeinterlace(bool on) { core_->SetStringSync("deinterlace", on ? "yes" : "no"); }

void Player::SetAspectMode(const std::string& mode) {
  if (mode == "cover") {
    core_->SetStringSync("keepaspect", "yes");
    core_->SetStringSync("panscan", "1.0");
  } else if (mode == "stretch") {
    core_->SetStringSync("panscan", "0.0");
    core_->SetStringSync("keepaspect", "no");
  } else {
    core_->SetStringSync("keepaspect", "yes");
    core_->SetStringSync("panscan", "0.0");
  }
}

void Player::ShowOSD(const std::string& text, int duration_ms) {
  if (core_->closed_.load() || text.empty()) return;
  if (duration_ms < 1) duration_ms = 1400;
  (void)core_->CommandAsync({"show-text", text, fmt::format("{}", duration_ms)});
}

void Player::AddExternalSubtitle(const std::string& url, const std::string& title, const std::string& lang,
                                 bool select) {
  if (core_->closed_.load() || url.empty()) return;
  ExternalSub sub;
  sub.URL = url;
  sub.Title = title.empty() ? "External" : title;
  sub.Language = lang.empty() ? "und" : lang;
  sub.Select = select;
  std::lock_guard sid_lock(core_->sid_mu_);
  {
    std::unique_lock lock(core_->mu_);
    if (select) core_->state_.subsDisabled = false;
    if (!core_->state_.fileLoaded) {
      core_->state_.pendingSubs.push_back(std::move(sub));
      return;
    }
  }
  core_->AddExternalSubtitleNow(sub);
}

void Player::SetBlurRegions(const std::vector<CutoutDIP>& regions, double scale) {
  if (core_->closed_.load()) return;
  std::lock_guard blur_lock(core_->blur_mu_);
  std::optional<std::string> opts;
  {
    std::unique_lock lock(core_->mu_);
    if (!core_->state_.blurEnabled()) return;
    opts = core_->state_.SetBlurRegions(regions, scale);
  }
  core_->SendBlurOpts(opts);
}

std::string Player::BlurOptsForTesting() const {
  std::shared_lock lock(core_->mu_);
  return core_->state_.lastBlurOpts;
}

std::string Player::PropertyForTesting(const std::string& name) const {
  std::string out;
  core_->WithHandle(false, [&](mpv_handle*) { out = core_->GetStringProp(name.c_str()); });
  return out;
}

Status Player::CommandAsync(const std::vector<std::string>& words) { return core_->CommandAsync(words); }

void Player::Close() { core_->Close(); }

}  // namespace orvan::mpv
