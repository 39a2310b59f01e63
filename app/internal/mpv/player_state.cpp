#include "app/internal/mpv/player_state.h"

#include <cmath>
#include <limits>
#include <cstring>

#include <fmt/format.h>
#include <mpv/client.h>

#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::mpv {

bool Snapshot::AudioPassthroughActive() const {
  std::string f = vesk::AsciiLower(vesk::TrimSpace(AudioOutFormat));
  return f.starts_with("spdif");
}

namespace {

std::string MiB(int n) { return fmt::format("{}MiB", n); }

// Whole seconds plus the remainder, so that large positions keep their precision.
double NsToSeconds(int64_t ns) {
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// Up to 1080p (1088 is its coded height), both sides known.
bool FewDecoderThreadsSuffice(int64_t width, int64_t height) {
  constexpr int64_t kMaxPixels = 1920 * 1088;
  return width > 0 && height > 0 && width <= kMaxPixels / height;
}

}  // namespace

int64_t SecondsToNs(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ns = seconds * 1e9;
  if (ns >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ns);
}

std::vector<OptionSetting> BuildOpenOptionList(const OpenOptions& o, const std::string& shader_path,
                                               bool direct3d, bool* blur_enabled) {
  std::vector<OptionSetting> out;
  auto s = [&out](std::string name, std::string value) {
    OptionSetting opt;
    opt.name = std::move(name);
    opt.value = std::move(value);
    out.push_back(std::move(opt));
  };
  if (blur_enabled) *blur_enabled = false;
  s("config", "no");
  s("terminal", "no");
  s("osc", "no");
  s("osd-level", "0");
  s("osd-bar", "no");
  s("input-default-bindings", "no");
  s("input-vo-keyboard", "no");
  s("input-cursor", "no");
  s("cursor-autohide", "no");
  s("ytdl", "no");
  // libmpv's built-in scripts (statistics overlay, console, automatic
  // profiles) serve no feature of this player, and each starts a Lua state that
  // the first file waits for.
  s("load-scripts", "no");
  s("load-stats-overlay", "no");
  s("load-osd-console", "no");
  s("load-auto-profiles", "no");
  s("keep-open", "yes");
  s("idle", "yes");
  s("cache", "yes");
  s("cache-pause-initial", "no");
  s("cache-pause-wait", "1");
  s("stream-buffer-size", "1MiB");
  int n = o.DemuxerMaxMB < 1 ? 256 : o.DemuxerMaxMB;
  s("demuxer-max-bytes", MiB(n));
  int back = n / 3;
  if (back < 40) back = 40;
  if (back > 256) back = 256;
  s("demuxer-max-back-bytes", MiB(back));
  s("demuxer-readahead-secs", "30");
  s("hr-seek", "yes");
  s("hr-seek-framedrop", "yes");
  s("network-timeout", "30");
  // libmpv takes any certificate an https server offers unless told to check
  // it, and the stream's address and header lines carry the access token.
  s("tls-verify", "yes");
  s("http-proxy", "");
  s("stream-lavf-o", "http_proxy=");
  s("sub-auto", "fuzzy");
  s("subs-fallback", "yes");
  std::string slang(vesk::TrimSpace(o.SubLang));
  s("slang", slang.empty() ? std::string(kDefaultSubLangs) : slang);
  std::string alang(vesk::TrimSpace(o.AudioLang));
  if (!alang.empty() && alang != "none") s("alang", alang);
  if (o.SubScale > 0 && o.SubScale != 1) s("sub-scale", fmt::format("{:.2f}", o.SubScale));
  if (o.SubPos >= 1 && o.SubPos <= 99) s("sub-pos", fmt::format("{}", o.SubPos));
  if (o.SubASSOverride) s("sub-ass-override", "force");
  if (o.AudioPassthrough) s("audio-spdif", "ac3,eac3,dts,dts-hd,truehd");
  if (o.AudioExclusive) s("audio-exclusive", "yes");
  if (o.WID != 0) {
    OptionSetting wid;
    wid.name = "wid";
    wid.kind = OptionSetting::Kind::kInt64;
    wid.int_value = o.WID;
    out.push_back(std::move(wid));
    s("vo", o.VO.empty() ? "gpu-next" : o.VO);
    if (direct3d) {
      s("gpu-api", "d3d11");
      s("gpu-context", "d3d11");
      s("d3d11-flip", "yes");
    }
    if (!shader_path.empty()) {
      // A path list in text form is split at ':' (';' on Windows), which would
      // load a shader from wherever the pieces lead; one list element is taken
      // whole.
      OptionSetting shaders;
      shaders.name = "glsl-shaders";
      shaders.kind = OptionSetting::Kind::kStringList;
      shaders.list = {shader_path};
      out.push_back(std::move(shaders));
      if (blur_enabled) *blur_enabled = true;
    }
    s("target-colorspace-hint", "yes");
    s("hdr-compute-peak", "yes");
    s("tone-mapping", "bt.2446a");
    s("hwdec", o.Hwdec.empty() ? "auto-safe" : o.Hwdec);
  } else {
    s("vo", o.VO.empty() ? "null" : o.VO);
    s("ao", "null");
  }
  // ffmpeg's frame threading holds the first picture back until every thread
  // has a frame in flight, so libmpv's automatic count (one per core, up to
  // 16) delays each start and seek by tens of milliseconds. Four threads still
  // decode 1080p several times faster than it plays; bigger or unknown pictures
  // keep the automatic count for its decoding headroom. libmpv reads the count only when
  // it opens the decoder, so it can't be raised once the first picture is out.
  if (FewDecoderThreadsSuffice(o.VideoWidth, o.VideoHeight)) s("vd-lavc-threads", "4");
  if (o.Start > 2'000'000'000) s("start", fmt::format("{:.2f}", NsToSeconds(o.Start)));
  if (o.VolumeSet || o.Volume > 0) s("volume", fmt::format("{:.0f}", ClampVolume(o.Volume)));
  if (o.Muted) s("mute", "yes");
  if (o.Speed > 0 && o.Speed != 1) s("speed", fmt::format("{:.2f}", o.Speed));
  if (o.AudioID > 0) s("aid", fmt::format("{}", o.AudioID));
  if (o.SubID < 0) s("sid", "no");
  if (o.SubID > 0) s("sid", fmt::format("{}", o.SubID));
  // libmpv ends each line with CR LF and sends them as they are, so a break
  // inside one (a token or name a server made up) would add header lines of
  // its choice; such a line is left out, as the HTTP client refuses it.
  std::vector<std::string> headers;
  for (const auto& line : o.Headers)
    if (line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) headers.push_back(line);
  if (!headers.empty()) {
    OptionSetting h;
    h.name = "http-header-fields";
    h.kind = OptionSetting::Kind::kStringList;
    h.list = std::move(headers);
    out.push_back(std::move(h));
  }
  return out;
}

std::string FormatColorSpace(std::string_view primaries, std::string_view gamma, std::string_view matrix) {
  std::string p = vesk::ToUpper(vesk::TrimSpace(primaries));
  std::string g = vesk::ToUpper(vesk::TrimSpace(gamma));
  std::string m = vesk::ToLower(vesk::TrimSpace(matrix));
  static constexpr std::string_view kSep = " \u00b7 ";
  if (m == "dolbyvision") return p.empty() ? "Dolby Vision" : p + std::string(kSep) + "Dolby Vision";
  if (g == "PQ") g = "HDR10 (PQ)";
  else if (g == "BT.1886") g = "SDR";
  if (!p.empty() && !g.empty()) return p + std::string(kSep) + g;
  return p.empty() ? g : p;
}

std::string FormatBlurOpts(const std::vector<CutoutDIP>& regions, double scale, int margin_l, int margin_t) {
  double s = !std::isfinite(scale) || scale < 0.5 ? 1 : scale;
  auto px = [s](float v) { return ClampToPixel(std::trunc(static_cast<double>(v) * s + 0.5)); };
  std::string out;
  int slot = 0;
  for (const auto& r : regions) {
    if (!r.Finite() || !(r.W > 1 && r.H > 1)) continue;
    if (slot == 4) break;
    if (slot == 0) out = fmt::format("b_en=1,b_scale={:.2f}", s);
    out += fmt::format(",r{0}_x={1},r{0}_y={2},r{0}_w={3},r{0}_h={4},r{0}_rad={5}", slot,
                       px(r.X) - margin_l, px(r.Y) - margin_t, px(r.W), px(r.H), px(r.Radius));
    ++slot;
  }
  if (slot == 0) return "b_en=0,r0_w=0,r0_h=0,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0";
  for (; slot < 4; ++slot) out += fmt::format(",r{0}_w=0,r{0}_h=0", slot);
  return out;
}

std::string FormatSeconds3(int64_t ns) { return fmt::format("{:.3f}", NsToSeconds(ns)); }

// NaN compares false both ways, so it is caught first: what comes out is
// sent to libmpv and shown in the snapshot. libmpv's own normal values stand in.
double ClampVolume(double v) { return std::isnan(v) ? 100 : (v < 0 ? 0 : (v > 100 ? 100 : v)); }
double SpeedOrNormal(double v) { return v > 0 && std::isfinite(v) ? v : 1; }
double ClampSubScale(double v) { return std::isnan(v) ? 1 : (v < 0.4 ? 0.4 : (v > 2.5 ? 2.5 : v)); }

std::string BoundedCString(const char* s) {
  if (!s) return std::string();
  constexpr size_t kMax = 1 << 20;
  const void* z = std::memchr(s, 0, kMax);
  size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - s) : kMax;
  return std::string(s, n);
}

PlayerState::PlayerState(bool has_video_output, bool blur_enabled)
    : has_video_output_(has_video_output), blur_enabled_(blur_enabled) {
  snap.VideoPending = has_video_output;
}

Delivery PlayerState::OnLogMessage(std::string_view prefix, std::string_view text) {
  std::string line = std::string(prefix) + ": " + std::string(text);
  std::string trimmed(vesk::TrimSpace(line));
  if (trimmed.empty()) return {};
  snap.LastWarn = vesk::RedactSecrets(trimmed);
  return {true, false};
}

Delivery PlayerState::OnEndFile(int reason, int error, std::string_view error_text) {
  pausedForCache = false;
  advancingStreak = 0;
  if (reason == MPV_END_FILE_REASON_EOF) {
    snap.Ended = true;
  } else if (reason == MPV_END_FILE_REASON_ERROR) {
    snap.Err = error_text.empty() ? fmt::format("playback error ({})", error) : vesk::RedactSecrets(error_text);
  }
  RecomputeBuffering();
  RecomputeVideoPending();
  return {true, true};
}

void PlayerState::SelectFromTracks(const std::vector<Track>& tracks) {
  // The list is read live, so it is the truth when it is read: a kind with no
  // selected track is off, even if libmpv never reports the change on its own.
  snap.AudioID = 0;
  snap.SubID = 0;
  for (const auto& t : tracks) {
    if (!t.Selected) continue;
    if (t.Type == "audio") snap.AudioID = t.ID;
    else if (t.Type == "sub") snap.SubID = t.ID;
  }
}

std::optional<std::string> PlayerState::Refresh(const RefreshInput& in) {
  if (in.playback_restart) {
    playbackStarted = true;
    awaitingFirstAdvance = true;
  }
  if (in.vo_configured) voConfigured = true;
  marginL = in.margin_l;
  marginT = in.margin_t;
  pausedForCache = in.paused_for_cache;
  coreIdle = in.core_idle;
  advancingStreak = 0;
  auto blur = FormatBlurOptsIfChanged();
  snap.Ready = true;
  snap.Ended = in.eof_reached;
  snap.Err.clear();
  snap.Buffering = pausedForCache && coreIdle && !snap.Paused && !snap.Ended;
  if (!in.tracks.empty()) {
    snap.Tracks = in.tracks;
    SelectFromTracks(in.tracks);
  }
  RecomputeVideoPending();
  return blur;
}

Delivery PlayerState::OnTimePos(double seconds) {
  if (!(seconds >= 0)) return {};
  int64_t next = SecondsToNs(seconds);
  int64_t delta = next - snap.Position;
  snap.Position = next;
  constexpr int64_t kHalf = 500'000'000, kJump = 1'500'000'000;
  bool urgent = delta < -kHalf || delta > kJump;
  if (!snap.Paused && delta > 0 && awaitingFirstAdvance) {
    awaitingFirstAdvance = false;
    urgent = true;
  }
  if (!snap.Paused && delta > 0 && delta < kJump) {
    ++advancingStreak;
    if (advancingStreak >= 2 && snap.Buffering) {
      pausedForCache = false;
      coreIdle = false;
      snap.Buffering = false;
      urgent = true;
    }
    if (advancingStreak >= 2 && RecomputeVideoPending()) urgent = true;
  } else if (delta != 0) {
    advancingStreak = 0;
  }
  return {true, urgent};
}

Delivery PlayerState::OnDuration(double seconds) {
  if (!(seconds > 0)) return {};
  snap.Duration = SecondsToNs(seconds);
  return {true, true};
}

Delivery PlayerState::OnPause(bool paused) {
  snap.Paused = paused;
  if (paused) advancingStreak = 0;
  RecomputeBuffering();
  return {true, true};
}

Delivery PlayerState::OnPausedForCache(std::optional<bool> v) {
  bool before = snap.Buffering;
  pausedForCache = v.value_or(false);
  if (pausedForCache) advancingStreak = 0;
  RecomputeBuffering();
  bool changed = before != snap.Buffering;
  return {changed, changed};
}

Delivery PlayerState::OnEofReached(bool ended) {
  snap.Ended = ended;
  if (ended) {
    pausedForCache = false;
    advancingStreak = 0;
  }
  RecomputeBuffering();
  return {true, true};
}

Delivery PlayerState::OnCoreIdle(std::optional<bool> v) {
  bool before = snap.Buffering;
  coreIdle = v.value_or(false);
  if (!coreIdle) pausedForCache = false;
  RecomputeBuffering();
  bool changed = before != snap.Buffering;
  return {changed, changed};
}

Delivery PlayerState::OnVoConfigured(std::optional<bool> v) {
  voConfigured = v.value_or(false);
  bool cleared = RecomputeVideoPending();
  return {cleared, cleared};
}

Delivery PlayerState::OnTrackList(std::vector<Track> tracks) {
  SelectFromTracks(tracks);
  snap.Tracks = std::move(tracks);
  return {true, true};
}

Delivery PlayerState::OnColour(std::string_view primaries, std::string_view gamma, std::string_view matrix) {
  snap.VideoColorMatrix = std::string(matrix);
  std::string label = FormatColorSpace(primaries, gamma, matrix);
  if (!label.empty()) snap.ColorSpace = label;
  return {true, true};
}

std::optional<std::string> PlayerState::OnMargins(std::optional<int> left, std::optional<int> top) {
  if (left) marginL = *left;
  if (top) marginT = *top;
  return FormatBlurOptsIfChanged();
}

std::optional<std::string> PlayerState::SetBlurRegions(std::vector<CutoutDIP> regions, double scale) {
  if (!blur_enabled_) return std::nullopt;
  lastBlurRegions = std::move(regions);
  lastBlurScale = !std::isfinite(scale) || scale < 0.5 ? 1 : scale;
  return FormatBlurOptsIfChanged();
}

void PlayerState::RecomputeBuffering() {
  bool b = pausedForCache && coreIdle && !snap.Paused && !snap.Ended;
  if (b != snap.Buffering) snap.Buffering = b;
}

bool PlayerState::RecomputeVideoPending() {
  if (!snap.VideoPending) return false;
  if (!has_video_output_) {
    snap.VideoPending = false;
    return true;
  }
  bool clear = false;
  if (!snap.Err.empty() || snap.Ended) {
    clear = true;
  } else if (!fileLoaded) {
    return false;
  } else {
    bool has_video = false;
    for (const auto& t : snap.Tracks)
      if (t.Type == "video") has_video = true;
    if (!snap.Tracks.empty() && !has_video) clear = true;
    if (voConfigured && playbackStarted) clear = true;
    if (advancingStreak >= 2) clear = true;
  }
  if (clear) snap.VideoPending = false;
  return clear;
}

std::optional<std::string> PlayerState::FormatBlurOptsIfChanged() {
  if (!blur_enabled_) return std::nullopt;
  std::string opts = FormatBlurOpts(lastBlurRegions, lastBlurScale, marginL, marginT);
  if (opts == lastBlurOpts) return std::nullopt;
  lastBlurOpts = opts;
  return opts;
}

bool DeliveryThrottle::Admit(bool urgent, int64_t now_ns) {
  if (!urgent && sent_ && now_ns - last_ns_ < kIntervalNs) return false;
  sent_ = true;
  last_ns_ = now_ns;
  return true;
}

}  // namespace orvan::mpv
