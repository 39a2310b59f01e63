// The player's published state and the records shared by the player and the
// video host.
#ifndef APP_INTERNAL_MPV_SNAPSHOT_H_
#define APP_INTERNAL_MPV_SNAPSHOT_H_

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orvan::mpv {

// One entry of libmpv's track list.
struct Track {
  int ID = 0;
  std::string Type;  // "video", "audio" or "sub"
  std::string Title;
  std::string Lang;
  std::string Codec;
  bool Selected = false;
  bool External = false;
  std::string ExternalFilename;
  bool Default = false;

  friend bool operator==(const Track&, const Track&) = default;
};

// A value record: every delivery and every Player::Snapshot call hands out an
// independent copy. Durations are nanoseconds.
struct Snapshot {
  bool Ready = false;
  bool VideoPending = false;
  bool Paused = false;
  bool Buffering = false;
  bool Ended = false;
  int64_t Position = 0;
  int64_t Duration = 0;
  int64_t CacheTime = 0;
  double Volume = 0;
  bool Muted = false;
  double Speed = 1;
  int VideoW = 0;
  int VideoH = 0;
  std::string VideoCodec;
  double FPS = 0;
  int64_t DroppedFrames = 0;
  std::string ColorSpace;
  std::string VideoColorMatrix;
  std::string AudioCodec;
  std::string AudioOutFormat;
  int AudioChannels = 0;
  std::string Hwdec;
  int CachePct = 0;
  int64_t CacheSpeed = 0;
  double SubDelay = 0;
  double SubScale = 1;
  double AudioDelay = 0;
  std::vector<Track> Tracks;
  int AudioID = 0;
  int SubID = 0;
  std::string Err;
  std::string LastWarn;

  // True when the audio leaves as an undecoded bitstream (the output format,
  // trimmed and lower-cased, begins with "spdif").
  bool AudioPassthroughActive() const;
};

// A rounded rectangle in device-independent pixels.
struct CutoutDIP {
  float X = 0, Y = 0, W = 0, H = 0, Radius = 0;
  friend bool operator==(const CutoutDIP&, const CutoutDIP&) = default;
  // The UI may hand over NaN or infinities (a layout divided by zero); such a
  // region is dropped, since no pixel can be made of it.
  bool Finite() const {
    return std::isfinite(X) && std::isfinite(Y) && std::isfinite(W) && std::isfinite(H) && std::isfinite(Radius);
  }
};

// |v| (already rounded as wanted) as a pixel coordinate: clamped into a range
// that every window fits in, so that the integer conversion is always defined;
// NaN gives 0.
inline int ClampToPixel(double v) {
  constexpr double kMax = 1 << 24;
  if (!(v == v)) return 0;
  return static_cast<int>(v < -kMax ? -kMax : (v > kMax ? kMax : v));
}

// One subtitle file to add beside the stream.
struct ExternalSub {
  int StreamIndex = 0;
  std::string URL;
  std::string Title;
  std::string Language;
  bool IsDefault = false;
  bool Embedded = false;
  bool Select = false;
};

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_SNAPSHOT_H_
