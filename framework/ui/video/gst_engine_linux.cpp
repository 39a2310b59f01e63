// The Linux playback engine: GStreamer's playbin decoding into an appsink that
// asks for NV12, so each picture reaches the scene as its two planes and is
// turned into RGBA only when a renderer asks.
//
// THREAD-SAFETY: the media.Engine operations run on the UI thread (Close also
// on a background task). GStreamer's streaming threads deliver samples and the
// bus thread delivers messages; both only update |mu|'s fields and call the
// wake callback outside the lock.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "fmt/format.h"
#include "framework/base/redact.h"
#include "framework/ui/video/open.h"

namespace vesk::ui::video {

namespace {

const Error& errNoMediaFramework() {
  static const Error e("video: the system has no media framework that plays video");
  return e;
}

Status initGst() {
  static std::once_flag once;
  static std::optional<Error> failed;
  std::call_once(once, [] {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      failed = Error::Wrap(errNoMediaFramework(), err ? err->message : "gst_init failed");
      if (err) g_error_free(err);
    }
  });
  if (failed) return Fail(*failed);
  return {};
}

// Nanoseconds from GStreamer's clock time, saturated and never negative.
media::Duration fromClock(gint64 t) {
  if (t <= 0) return media::Duration(0);
  return media::Duration(std::min<gint64>(t, std::numeric_limits<int64_t>::max()));
}

// The YUV matrix and range of the pictures the caps describe. GstVideoInfo
// throws away a colorimetry that names no matrix and takes the defaults, the
// limited range among them, so full-range pictures of no stated matrix (as
// JPEG-style video decodes) would lose their range: the range the caps state
// is kept.
uint8_t matrixOf(const GstVideoInfo& info, const GstCaps* caps) {
  GstVideoColorRange range = info.colorimetry.range;
  const GstStructure* st = gst_caps_get_structure(caps, 0);
  if (const gchar* text = st ? gst_structure_get_string(st, "colorimetry") : nullptr) {
    GstVideoColorimetry stated;
    if (gst_video_colorimetry_from_string(&stated, text) && stated.range != GST_VIDEO_COLOR_RANGE_UNKNOWN) {
      range = stated.range;
    }
  }
  uint8_t m = 0;
  switch (info.colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
      m = 1;
      break;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      m = 2;
      break;
    default:
      break;
  }
  if (range == GST_VIDEO_COLOR_RANGE_0_255) m += 3;
  return m;
}

// NV12 planes into tightly packed opaque RGBA.
std::optional<std::vector<uint8_t>> nv12ToRGBA(const scene::Surface& s, int64_t w, int64_t h,
                                               std::vector<uint8_t> buf) {
  if (w <= 0 || h <= 0 || !s.NV12Fits(w, h)) return std::nullopt;
  buf.resize(static_cast<size_t>(w * h * 4));
  const auto& Y = s.Planes[0];
  const auto& UV = s.Planes[1];
  for (int64_t y = 0; y < h; y++) {
    const uint8_t* yr = Y.Pix.data() + y * Y.Stride;
    const uint8_t* cr = UV.Pix.data() + (y / 2) * UV.Stride;
    uint8_t* out = buf.data() + y * w * 4;
    for (int64_t x = 0; x < w; x++) {
      const auto rgb = s.Matrix.YUVToRGB(yr[x] / 255.0f, cr[(x / 2) * 2] / 255.0f, cr[(x / 2) * 2 + 1] / 255.0f);
      for (int i = 0; i < 3; i++) out[x * 4 + i] = static_cast<uint8_t>(std::lround(rgb[i] * 255.0f));
      out[x * 4 + 3] = 255;
    }
  }
  return buf;
}

class gstEngine : public media::Engine {
 public:
  ~gstEngine() override { (void)Close(); }

  Status open(const std::string& name, const std::string& url, std::optional<std::span<const uint8_t>> data,
              const engineOptions& o);

  Status Close() override;
  media::Duration Duration() override;
  media::FrameResult Frame(media::Time now) override;
  media::Duration Interval() override { return std::chrono::milliseconds(250); }
  void Pause() override;
  void Play() override;
  media::Duration Position() override;
  void Seek(media::Duration d) override;
  void SetLoop(bool on) override {
    std::lock_guard l(mu_);
    loop_ = on;
  }
  void SetMuted(bool on) override;
  void SetRate(double r) override;
  void SetVolume(double v) override;
  void SetWake(std::function<void()> fn) override {
    std::lock_guard l(mu_);
    if (!closed_) wake_ = std::move(fn);
  }
  std::pair<int64_t, int64_t> Size() override {
    std::lock_guard l(mu_);
    return {w_, h_};
  }
  std::pair<media::State, Status> State() override {
    std::lock_guard l(mu_);
    if (err_) return {state_, Fail(*err_)};
    return {state_, {}};
  }

 private:
  static GstFlowReturn onSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn onPreroll(GstAppSink* sink, gpointer self);
  static void onSourceSetup(GstElement* playbin, GstElement* source, gpointer self);
  static void onNeedData(GstAppSrc* src, guint length, gpointer self);
  static gboolean onSeekData(GstAppSrc* src, guint64 offset, gpointer self);
  static GstPadProbeReturn onFlush(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void take(GstSample* sample);
  void busLoop();
  void wake();
  bool live();
  void seekAt(int64_t to, double rate, bool leavesEnd);
  void sendSeek(int64_t to, double rate, bool leavesEnd);
  void sendDeferred();
  void buffered(gint pct);

  GstElement* pipe_ = nullptr;
  GstElement* sink_ = nullptr;
  std::thread bus_;
  std::atomic<bool> stopBus_{false};
  // The bytes of a stream opened from memory, read by the streaming thread.
  std::vector<uint8_t> data_;
  std::atomic<size_t> dataAt_{0};
  // Set on the UI thread; the bus thread restarts a loop at it.
  std::atomic<double> rate_{1};
  // Held while a seek is made and sent, by the UI thread and by the bus
  // thread sending a deferred one, so that the later seek is the one sent last.
  std::mutex seekMu_;
  // A stream whose source keeps to its own clock: it is never paused to fill.
  bool live_ = false;  // Immutable after open.
  // Held while the pipeline is set playing or paused, by the UI thread and by
  // the bus thread, so that the wish to play and the filling of the buffer
  // decide together which state is set last.
  std::mutex playMu_;
  // Guarded by playMu_.
  bool wantPlay_ = false;
  bool filling_ = false;

  std::mutex mu_;
  // Guarded by mu_.
  std::function<void()> wake_;
  media::State state_ = media::StateOpening;
  std::optional<Error> err_;
  bool loop_ = false;
  bool closed_ = false;
  // A seek is pending from Seek until its own flush has passed the sink and a
  // picture came after it, or until its own ASYNC_DONE. Both are matched by
  // the seek event's sequence number, so the preroll of the opening, which
  // can finish after the first Seek, does not end it.
  bool seekPending_ = false;
  bool seekFlushed_ = false;
  uint32_t seekSeq_ = GST_SEQNUM_INVALID;
  media::Duration seekTo_{0};
  // Until the opening's preroll is done the pipeline takes no seek: one made
  // meanwhile waits here, at seekTo_, and is sent once the preroll is done.
  bool prerolled_ = false;
  bool deferred_ = false;
  double deferRate_ = 1;
  std::shared_ptr<scene::Surface> latest_;
  std::vector<std::shared_ptr<scene::Surface>> pool_;
  bool fresh_ = false;
  int64_t w_ = 0, h_ = 0;
};

bool gstEngine::live() {
  std::lock_guard l(mu_);
  return !closed_ && pipe_;
}

void gstEngine::wake() {
  std::function<void()> w;
  {
    std::lock_guard l(mu_);
    w = wake_;
  }
  if (w) w();
}

Status gstEngine::open(const std::string& name, const std::string& url, std::optional<std::span<const uint8_t>> data,
                       const engineOptions& o) {
  if (auto st = initGst(); !st) return st;
  pipe_ = gst_element_factory_make("playbin", nullptr);
  sink_ = gst_element_factory_make("appsink", nullptr);
  if (!pipe_ || !sink_) {
    if (pipe_) gst_object_unref(pipe_);
    if (sink_) gst_object_unref(sink_);
    pipe_ = sink_ = nullptr;
    return Fail(Error::Wrap(errNoMediaFramework(), "no playbin or appsink"));
  }
  // I420 is what most software decoders give: taking it too spares a
  // conversion pass, and its chroma is interleaved while it is copied anyway.
  // The pictures are shown pixel for pixel, so an anamorphic stream is scaled
  // to square pixels here, to the shape it is meant to have.
  GstCaps* caps =
      gst_caps_from_string("video/x-raw,format=(string){NV12,I420},pixel-aspect-ratio=(fraction)1/1");
  g_object_set(sink_, "caps", caps, "max-buffers", 2u, "drop", FALSE, "sync", o.unsynced ? FALSE : TRUE,
               nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks cb{};
  cb.new_sample = &gstEngine::onSample;
  cb.new_preroll = &gstEngine::onPreroll;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &cb, this, nullptr);
  if (GstPad* pad = gst_element_get_static_pad(sink_, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, &gstEngine::onFlush, this, nullptr);
    gst_object_unref(pad);
  }
  g_object_set(pipe_, "video-sink", sink_, nullptr);  // playbin takes the reference
  // A phone stores a portrait video as landscape pictures with an orientation
  // tag; playbin ignores the tag, so the pictures are turned as it says. An
  // untagged stream passes through untouched.
  if (GstElement* flip = gst_element_factory_make("videoflip", nullptr)) {
    gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    g_object_set(pipe_, "video-filter", flip, nullptr);
  }
  if (!o.audioSink.empty()) {
    GstElement* a = gst_element_factory_make(o.audioSink.c_str(), nullptr);
    if (a) g_object_set(pipe_, "audio-sink", a, nullptr);
  }
  std::string uri;
  if (data) {
    data_.assign(data->begin(), data->end());
    uri = "appsrc://";
    g_signal_connect(pipe_, "source-setup", G_CALLBACK(&gstEngine::onSourceSetup), this);
  } else {
    const std::string& src = url.empty() ? name : url;
    if (gst_uri_is_valid(src.c_str())) {
      uri = src;
    } else {
      GError* e = nullptr;
      gchar* u = gst_filename_to_uri(src.c_str(), &e);
      if (!u) {
        std::string why = e ? e->message : "not a path";
        if (e) g_error_free(e);
        return Fail(RedactSecrets(Error(fmt::format("video: cannot open {}: {}", name, why))));
      }
      uri = u;
      g_free(u);
    }
  }
  g_object_set(pipe_, "uri", uri.c_str(), nullptr);
  // Started paused, as the player expects; the player's Play starts it.
  const GstStateChangeReturn started = gst_element_set_state(pipe_, GST_STATE_PAUSED);
  live_ = started == GST_STATE_CHANGE_NO_PREROLL;
  if (started == GST_STATE_CHANGE_FAILURE) {
    std::string why = "the stream cannot be played";
    GstBus* bus = gst_element_get_bus(pipe_);
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      if (e) why = e->message, g_error_free(e);
      gst_message_unref(m);
    }
    gst_object_unref(bus);
    return Fail(RedactSecrets(Error(fmt::format("video: cannot open {}: {}", name, why))));
  }
  bus_ = std::thread([this] { busLoop(); });
  return {};
}

void gstEngine::onSourceSetup(GstElement*, GstElement* source, gpointer self) {
  if (!GST_IS_APP_SRC(source)) return;
  auto* e = static_cast<gstEngine*>(self);
  GstAppSrc* src = GST_APP_SRC(source);
  gst_app_src_set_size(src, static_cast<gint64>(e->data_.size()));
  gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_RANDOM_ACCESS);
  GstAppSrcCallbacks cb{};
  cb.need_data = &gstEngine::onNeedData;
  cb.seek_data = &gstEngine::onSeekData;
  gst_app_src_set_callbacks(src, &cb, self, nullptr);
}

void gstEngine::onNeedData(GstAppSrc* src, guint length, gpointer self) {
  auto* e = static_cast<gstEngine*>(self);
  const size_t at = e->dataAt_.load();
  if (at >= e->data_.size()) {
    gst_app_src_end_of_stream(src);
    return;
  }
  // A demuxer that pulls takes the buffer as the bytes it asked for (an MP4
  // sample is read that way), so it gets no more than that; a length of -1
  // asks for any amount.
  const size_t want = length == static_cast<guint>(-1) ? 4096 : length;
  const size_t n = std::min<size_t>(std::max<size_t>(want, 1), e->data_.size() - at);
  GstBuffer* b = gst_buffer_new_allocate(nullptr, n, nullptr);
  gst_buffer_fill(b, 0, e->data_.data() + at, n);
  GST_BUFFER_OFFSET(b) = at;
  e->dataAt_.store(at + n);
  gst_app_src_push_buffer(src, b);
}

gboolean gstEngine::onSeekData(GstAppSrc*, guint64 offset, gpointer self) {
  auto* e = static_cast<gstEngine*>(self);
  if (offset > e->data_.size()) return FALSE;
  e->dataAt_.store(static_cast<size_t>(offset));
  return TRUE;
}

GstFlowReturn gstEngine::onSample(GstAppSink* sink, gpointer self) {
  auto* e = static_cast<gstEngine*>(self);
  if (GstSample* s = gst_app_sink_pull_sample(sink)) e->take(s);
  return GST_FLOW_OK;
}

GstFlowReturn gstEngine::onPreroll(GstAppSink* sink, gpointer self) {
  auto* e = static_cast<gstEngine*>(self);
  if (GstSample* s = gst_app_sink_pull_preroll(sink)) e->take(s);
  return GST_FLOW_OK;
}

GstPadProbeReturn gstEngine::onFlush(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto* e = static_cast<gstEngine*>(self);
  GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
  if (ev && GST_EVENT_TYPE(ev) == GST_EVENT_FLUSH_STOP) {
    std::lock_guard l(e->mu_);
    if (e->seekPending_ && gst_event_get_seqnum(ev) == e->seekSeq_) e->seekFlushed_ = true;
  }
  return GST_PAD_PROBE_OK;
}

// On a streaming thread: copies the picture's planes into a surface no reader
// holds any more, so steady playback allocates nothing.
void gstEngine::take(GstSample* sample) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buf = gst_sample_get_buffer(sample);
  GstVideoFrame f;
  if (!caps || !buf || !gst_video_info_from_caps(&info, caps) ||
      (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_NV12 &&
       GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420) ||
      !gst_video_frame_map(&f, &info, buf, GST_MAP_READ)) {
    gst_sample_unref(sample);
    return;
  }
  const int64_t w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
  std::shared_ptr<scene::Surface> out;
  {
    std::lock_guard l(mu_);
    for (auto& p : pool_) {
      if (p != latest_ && p.use_count() == 1) {
        out = p;
        break;
      }
    }
    if (!out && pool_.size() < 4) {
      out = std::make_shared<scene::Surface>();
      pool_.push_back(out);
    }
  }
  if (out) {
    out->Format = 0;
    out->Matrix.m = matrixOf(info, caps);
    const int64_t rows[2] = {h, (h + 1) / 2};
    const bool planar = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420;
    for (int i = 0; i < (planar ? 1 : 2); i++) {
      const int64_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&f, i);
      const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, i));
      auto& pl = out->Planes[i];
      pl.Stride = stride;
      pl.Pix.assign(src, src + stride * rows[i]);
    }
    if (planar) {
      const int64_t cw = (w + 1) / 2;
      const int64_t us = GST_VIDEO_FRAME_PLANE_STRIDE(&f, 1), vs = GST_VIDEO_FRAME_PLANE_STRIDE(&f, 2);
      const auto* u = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, 1));
      const auto* v = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, 2));
      auto& pl = out->Planes[1];
      pl.Stride = cw * 2;
      pl.Pix.resize(static_cast<size_t>(pl.Stride * rows[1]));
      for (int64_t y = 0; y < rows[1]; y++) {
        uint8_t* d = pl.Pix.data() + y * pl.Stride;
        const uint8_t* ur = u + y * us;
        const uint8_t* vr = v + y * vs;
        for (int64_t x = 0; x < cw; x++) {
          d[2 * x] = ur[x];
          d[2 * x + 1] = vr[x];
        }
      }
    }
  }
  gst_video_frame_unmap(&f);
  gst_sample_unref(sample);
  if (!out) return;  // every surface still shown: this picture is dropped
  {
    std::lock_guard l(mu_);
    if (closed_) return;
    latest_ = std::move(out);
    fresh_ = true;
    if (seekFlushed_) seekPending_ = seekFlushed_ = false;
    w_ = w;
    h_ = h;
  }
  wake();
}

void gstEngine::busLoop() {
  GstBus* bus = gst_element_get_bus(pipe_);
  const auto kinds = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_BUFFERING |
                                                 GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_DURATION_CHANGED);
  while (!stopBus_.load()) {
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, kinds);
    if (!m) continue;
    bool news = true;
    bool restart = false;
    bool opened = false;
    std::optional<gint> buffering;
    // A stream without video brings no picture after a seek: the preroll
    // that follows it is all that tells the seek has landed.
    gint videos = -1;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE) g_object_get(pipe_, "n-video", &videos, nullptr);
    {
      std::lock_guard l(mu_);
      switch (GST_MESSAGE_TYPE(m)) {
        case GST_MESSAGE_ERROR: {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          state_ = media::StateFailed;
          // A seek waiting for a preroll that never comes lands nowhere.
          if (deferred_) deferred_ = seekPending_ = seekFlushed_ = false;
          err_ = RedactSecrets(Error(fmt::format("video: the video cannot be played: {}",
                                                 e ? e->message : "unknown error")));
          if (e) g_error_free(e);
          break;
        }
        case GST_MESSAGE_EOS:
          // A seek past the end brings no picture: its end of stream ends it.
          if (gst_message_get_seqnum(m) == seekSeq_) seekPending_ = seekFlushed_ = false;
          // An end of stream can follow an error; the playback stays failed
          // rather than pass for one that ended well.
          if (state_ == media::StateFailed) break;
          if (loop_) {
            restart = true;
          } else {
            state_ = media::StateEnded;
          }
          break;
        case GST_MESSAGE_BUFFERING: {
          gint pct = 100;
          gst_message_parse_buffering(m, &pct);
          if (pct < 100 && state_ == media::StateReady) state_ = media::StateBuffering;
          if (pct >= 100 && state_ == media::StateBuffering) state_ = media::StateReady;
          if (!closed_) buffering = pct;
          break;
        }
        case GST_MESSAGE_ASYNC_DONE:
          if (!prerolled_) opened = prerolled_ = true;
          if (!deferred_ && (gst_message_get_seqnum(m) == seekSeq_ || videos == 0)) {
            seekPending_ = seekFlushed_ = false;
          }
          break;
        default:
          break;
      }
      if (closed_) news = false;
    }
    gst_message_unref(m);
    if (opened) sendDeferred();
    if (buffering) buffered(*buffering);
    if (restart) {
      gst_element_seek(pipe_, rate_.load(), GST_FORMAT_TIME,
                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, 0,
                       GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    }
    if (news) wake();
  }
  gst_object_unref(bus);
}

media::FrameResult gstEngine::Frame(media::Time) {
  std::lock_guard l(mu_);
  media::FrameResult r;
  if (!latest_) return r;
  r.ok = true;
  r.fresh = fresh_;
  fresh_ = false;
  if (state_ == media::StateOpening) state_ = media::StateReady;
  r.picture.Surface = latest_;
  r.picture.W = w_;
  r.picture.H = h_;
  std::shared_ptr<scene::Surface> s = latest_;
  const int64_t w = w_, h = h_;
  r.picture.RGBA = [s, w, h](std::vector<uint8_t> buf) { return nv12ToRGBA(*s, w, h, std::move(buf)); };
  return r;
}

media::Duration gstEngine::Duration() {
  if (!live()) return media::Duration(0);
  gint64 d = 0;
  if (!gst_element_query_duration(pipe_, GST_FORMAT_TIME, &d)) return media::Duration(0);
  return fromClock(d);
}

media::Duration gstEngine::Position() {
  std::optional<media::Duration> target;
  {
    std::lock_guard l(mu_);
    if (closed_ || !pipe_) return media::Duration(0);
    if (seekPending_) target = seekTo_;
  }
  if (target) {
    // A target past the end is the end; paused, no end of stream says so.
    const media::Duration d = Duration();
    return d > media::Duration(0) ? std::min(*target, d) : *target;
  }
  gint64 p = 0;
  if (!gst_element_query_position(pipe_, GST_FORMAT_TIME, &p)) return media::Duration(0);
  return fromClock(p);
}

void gstEngine::Play() {
  {
    std::lock_guard l(mu_);
    if (closed_ || !pipe_) return;
    if (state_ == media::StateEnded) state_ = media::StateReady;
  }
  std::lock_guard p(playMu_);
  wantPlay_ = true;
  // A buffer still filling starts the playback once it is full.
  if (!filling_) gst_element_set_state(pipe_, GST_STATE_PLAYING);
}

void gstEngine::Pause() {
  if (!live()) return;
  std::lock_guard p(playMu_);
  wantPlay_ = false;
  gst_element_set_state(pipe_, GST_STATE_PAUSED);
}

// On the bus thread. playbin leaves it to its user to wait for a network
// stream's buffer: playing on while it fills would go on showing pictures
// while reporting that it waits, and then stall. So the playback pauses until
// the buffer is full again, as a media engine waits for its data.
void gstEngine::buffered(gint pct) {
  if (live_) return;
  std::lock_guard p(playMu_);
  const bool filling = pct < 100;
  if (filling == filling_) return;
  filling_ = filling;
  if (wantPlay_) gst_element_set_state(pipe_, filling ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void gstEngine::Seek(media::Duration d) { seekAt(std::max<int64_t>(d.count(), 0), rate_.load(), true); }

// A flushing seek in the paused state prerolls, so the picture at the target
// arrives without playing. Until it lands the position is its target.
void gstEngine::seekAt(int64_t to, double rate, bool leavesEnd) {
  std::lock_guard s(seekMu_);
  sendSeek(to, rate, leavesEnd);
}

// On the bus thread once the opening's preroll is done.
void gstEngine::sendDeferred() {
  std::lock_guard s(seekMu_);
  int64_t to = 0;
  double rate = 1;
  {
    std::lock_guard l(mu_);
    if (!deferred_ || closed_) return;
    deferred_ = false;
    to = seekTo_.count();
    rate = deferRate_;
  }
  sendSeek(to, rate, false);
}

// Called with seekMu_ held.
void gstEngine::sendSeek(int64_t to, double rate, bool leavesEnd) {
  GstEvent* ev = gst_event_new_seek(rate, GST_FORMAT_TIME,
                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                    GST_SEEK_TYPE_SET, to, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  const uint32_t seq = gst_event_get_seqnum(ev);
  bool early = false;
  {
    std::lock_guard l(mu_);
    if (closed_ || !pipe_) {
      gst_event_unref(ev);
      return;
    }
    if (leavesEnd && state_ == media::StateEnded) state_ = media::StateReady;
    seekPending_ = true;
    seekFlushed_ = false;
    seekSeq_ = seq;
    seekTo_ = media::Duration(to);
    deferred_ = false;
    early = !prerolled_;
  }
  if (!gst_element_send_event(pipe_, ev)) {
    std::lock_guard l(mu_);
    if (seekSeq_ != seq) return;
    if (early) {
      deferred_ = true;
      deferRate_ = rate;
    } else {
      seekPending_ = seekFlushed_ = false;
    }
  }
}

void gstEngine::SetRate(double r) {
  if (!live() || !(r > 0) || !std::isfinite(r) || r == rate_.load()) return;
  rate_.store(r);
  // A seek still on its way is where the playback goes on from: the pipeline
  // knows no position while it flushes. An ended playback stays ended: only
  // the rate changed.
  seekAt(Position().count(), r, false);
}

void gstEngine::SetVolume(double v) {
  if (!live() || std::isnan(v)) return;
  g_object_set(pipe_, "volume", std::clamp(v, 0.0, 1.0), nullptr);
}

void gstEngine::SetMuted(bool on) {
  if (!live()) return;
  g_object_set(pipe_, "mute", on ? TRUE : FALSE, nullptr);
}

Status gstEngine::Close() {
  {
    std::lock_guard l(mu_);
    if (closed_) return {};
    closed_ = true;
    wake_ = nullptr;
  }
  stopBus_.store(true);
  if (bus_.joinable()) bus_.join();
  if (pipe_) {
    gst_element_set_state(pipe_, GST_STATE_NULL);
    gst_object_unref(pipe_);
    pipe_ = nullptr;
    sink_ = nullptr;
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<media::Engine>> newEngine(const std::string& name, const std::string& url,
                                                 std::optional<std::span<const uint8_t>> data, const engineOptions& o) {
  if (data && data->empty()) return Fail(Error("video: there are no bytes to play"));
  auto e = std::make_shared<gstEngine>();
  if (auto st = e->open(name, url, data, o); !st) return Fail(st.error());
  return std::shared_ptr<media::Engine>(std::move(e));
}

}  // namespace vesk::ui::video
