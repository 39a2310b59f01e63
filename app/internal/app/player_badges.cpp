// Cinema format badges: detection, key, artwork table and the banner.
#include "app/internal/app/player_badges.h"

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/themes.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/element.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/text_node.h"

namespace orvan::app {

namespace {

namespace s = vesk::style;

// Derives the badges of a direct playback from server metadata and the libmpv snapshot, then draws
// them as chips. detectCinemaBadges settles size and dynamic range itself and hands the stream
// found by resolveActiveAudioStream to detectAudioCinemaBadge. kBadgeTable ties detection to
// drawing: a badge carries its row's kind and title, and badgeSVGFor finds the row again by that
// kind. The matching runs on case-folded text, so the rules are spelled in one case, upper for
// video ranges and lower for audio.
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string asciiUpper(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Blank parts leave no stray space: {"DD+", "5.1"} gives "DD+ 5.1", and {"", "7.1"} gives "7.1".
std::string joinParts(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    p = vesk::TrimSpace(p);
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// |file| is the lookup key into tables().badges, and |w| and |h| are the box handed to the chip.
struct badgeRow {
  std::string_view kind, title, file;
  float w, h;
};

// The last row stands for "lossless" and any kind not listed.
constexpr badgeRow kBadgeTable[] = {
    {"4k", "4K UHD", "4k_uhd.svg", 38, 22},
    {"dolby_vision", "DOLBY VISION", "dolby_vision.svg", 129, 23},
    {"hdr10_plus", "HDR10+", "hdr10_plus.svg", 67, 22},
    {"hdr10", "HDR10", "hdr10.svg", 59, 22},
    {"hlg", "HLG", "hlg.svg", 44, 22},
    {"dolby_atmos", "DOLBY ATMOS", "dolby_atmos.svg", 135, 23},
    {"dts_x", "DTS:X", "dts_x.svg", 69, 21},
    {"truehd", "TrueHD", "dolby_truehd.svg", 84, 22},
    {"dts_hd_ma", "DTS-HD MA", "dts_hd_ma.svg", 72, 23},
    {"lossless", "LOSSLESS", "flac.svg", 46, 23},
};

const badgeRow& rowFor(std::string_view kind) {
  for (const badgeRow& r : kBadgeTable) {
    if (r.kind == kind) return r;
  }
  // The fallback depends on "lossless" being the last row, so new kinds belong above it.
  return kBadgeTable[std::size(kBadgeTable) - 1];
}

cinemaBadge videoBadge(std::string_view kind) {
  const badgeRow& r = rowFor(kind);
  return {std::string(r.kind), std::string(r.title), "", false};
}

}  // namespace

// The result points into the session's media source and must not outlive it.
const emby::MediaStream* resolveActiveAudioStream(const playerSession* s, const mpv::Snapshot& snap) {
  if (!s || !s->Source) return nullptr;
  const emby::MediaSource& src = *s->Source;
  // libmpv counts its tracks from 1, so 0 or less means that no track is reported. A number that
  // matches no stream falls through to the choices below.
  if (snap.AudioID > 0) {
    if (const emby::MediaStream* st = mpvTrackStream(src, "Audio", snap.AudioID)) return st;
  }
  // -1 stands for no choice, and the loop then settles on the default or first stream.
  int64_t want = -1;
  if (s->AudioIndex) {
    want = *s->AudioIndex;
  } else if (src.DefaultAudioStreamIndex) {
    want = *src.DefaultAudioStreamIndex;
  }
  const emby::MediaStream* first = nullptr;
  const emby::MediaStream* marked = nullptr;
  for (const auto& st : src.MediaStreams) {
    if (st.Type != "Audio") continue;
    if (want >= 0 && st.Index == want) return &st;
    if (!first) first = &st;
    if (!marked && st.IsDefault) marked = &st;
  }
  return marked ? marked : first;
}

// A positive |channels| wins over the stream's own count. Counts without a tag, such as 3 or 7,
// fall back to the layout text, so 3 channels with layout "5.1" still give "5.1".
std::string formatAudioChannelTag(const emby::MediaStream* stream, int64_t channels) {
  if (channels <= 0 && stream) channels = stream->Channels;
  if (channels >= 8) return "7.1";
  if (channels == 6) return "5.1";
  if (channels == 2) return "2.0";
  if (!stream) return "";
  const std::string_view layout = vesk::TrimSpace(stream->ChannelLayout);
  if (layout == "7.1" || layout == "5.1" || layout == "2.0") return std::string(layout);
  return "";
}

bool hasWordToken(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  auto wordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !wordChar(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && wordChar(text[i])) ++i;
    // Compares whole runs only: "dts-hd.ma" splits into dts, hd and ma and matches "ma", while
    // "dts hd master" does not. The comparison is case-sensitive, so callers lower-case the text
    // first.
    if (i > start && text.substr(start, i - start) == word) return true;
  }
  return false;
}

// The first matching rule wins, so the order goes from the specific to the general: TrueHD Atmos
// meets the TrueHD rule as well, and DTS:X tracks have a DTS codec. The flag is false when no
// premium format is recognised.
std::pair<cinemaBadge, bool> detectAudioCinemaBadge(const emby::MediaStream* stream, const mpv::Snapshot& snap) {
  std::string codec = vesk::AsciiLower(vesk::TrimSpace(snap.AudioCodec));
  // The server's codec counts only while libmpv reports none.
  if (codec.empty() && stream) codec = vesk::AsciiLower(vesk::TrimSpace(stream->Codec));
  std::string desc;
  if (stream) desc = vesk::AsciiLower(stream->Profile + " " + stream->DisplayTitle + " " + stream->Title);
  // Without a stream the description is empty; with one it holds at least the
  // two blanks, which no rule below matches.
  if (codec.empty() && vesk::TrimSpace(desc).empty()) return {{}, false};
  const std::string tag = formatAudioChannelTag(stream, snap.AudioChannels);
  const bool passthrough = snap.AudioPassthroughActive();
  auto badge = [&](std::string_view kind, std::string subtitle) {
    const badgeRow& r = rowFor(kind);
    return std::pair{cinemaBadge{std::string(r.kind), std::string(r.title), std::move(subtitle), passthrough}, true};
  };
  const bool truehd = codec == "truehd" || codec == "mlp" || contains(desc, "truehd");
  if (contains(desc, "atmos")) {
    // Stays empty for an Atmos track of another codec, and the subtitle is then just the channel
    // tag.
    std::string_view base;
    if (truehd) {
      base = "TrueHD";
    } else if (codec == "eac3" || contains(desc, "eac3") || contains(desc, "dd+")) {
      base = "DD+";
    }
    return badge("dolby_atmos", joinParts({base, tag}));
  }
  if (contains(desc, "dts:x") || contains(desc, "dtsx")) return badge("dts_x", joinParts({tag}));
  if (truehd) return badge("truehd", joinParts({tag}));
  const bool ma_named = contains(desc, "dts-hd ma") || contains(desc, "dts-hd.ma") || contains(desc, "dtshd_ma");
  const bool dts_codec = contains(codec, "dts") || codec == "dca";
  // The bare word "ma" is trusted only beside a DTS codec and only as a whole word, so "DTS HD
  // Cinema" does not count although "cinema" contains the letters.
  if (ma_named || (dts_codec && (hasWordToken(desc, "ma") || contains(desc, "master audio")))) {
    return badge("dts_hd_ma", joinParts({tag}));
  }
  if (codec == "flac" || codec == "alac" || codec.starts_with("pcm_")) {
    // The many PCM codec names share one label: pcm_s24le with two channels reads "LPCM 2.0".
    const std::string base = codec.starts_with("pcm_") ? "LPCM" : asciiUpper(codec);
    return badge("lossless", joinParts({base, tag}));
  }
  return {{}, false};
}

std::vector<cinemaBadge> detectCinemaBadges(const playerSession* s, const mpv::Snapshot& snap) {
  std::vector<cinemaBadge> out;
  if (!s || s->PlayMethod != "DirectPlay") return out;
  const emby::MediaStream* video = nullptr;
  if (s->Source) {
    for (const auto& st : s->Source->MediaStreams) {
      if (st.Type == "Video") {
        video = &st;
        break;
      }
    }
  }
  const emby::MediaStream* audio = resolveActiveAudioStream(s, snap);

  int64_t w = snap.VideoW, h = snap.VideoH;
  // Width and height are always replaced together, so the test below never mixes the sizes of two
  // sources. The order is snapshot, video stream, item.
  if (w < 1 && video) {
    w = video->Width;
    h = video->Height;
  }
  if (w < 1) {
    w = s->Item.Width;
    h = s->Item.Height;
  }
  // Either side is enough: 3840x1600 passes by width and 1920x2160 by height, while 3799x2099
  // fails both.
  if (w >= 3800 || h >= 2100) out.push_back(videoBadge("4k"));

  const std::string range = video ? asciiUpper(emby::EffectiveVideoRange(*video)) : std::string();
  const std::string matrix = vesk::AsciiLower(vesk::TrimSpace(snap.VideoColorMatrix));
  const std::string space = asciiUpper(vesk::TrimSpace(snap.ColorSpace));
  // The order matters because the tests look for substrings: "DOVIWITHHDR10" and "HDR10PLUS" both
  // contain HDR10 and would be taken for plain HDR10 if that test came first.
  if (matrix == "dolbyvision" || contains(range, "DOVI") || contains(range, "DOLBY") ||
      contains(space, "DOLBY VISION")) {
    out.push_back(videoBadge("dolby_vision"));
  } else if (contains(range, "HDR10+") || contains(range, "HDR10PLUS")) {
    out.push_back(videoBadge("hdr10_plus"));
  } else if (contains(range, "HDR10") || contains(range, "PQ") || contains(range, "SMPTE2084") ||
             contains(space, "HDR10") || range == "HDR") {
    out.push_back(videoBadge("hdr10"));
  } else if (contains(range, "HLG") || contains(space, "HLG")) {
    out.push_back(videoBadge("hlg"));
  }

  // Appended last, which keeps the sound badge behind size and range.
  if (auto [badge, ok] = detectAudioCinemaBadge(audio, snap); ok) out.push_back(std::move(badge));
  return out;
}

std::string cinemaBadgeKey(const std::vector<cinemaBadge>& badges) {
  std::string out;
  for (const cinemaBadge& b : badges) {
    if (!out.empty()) out += '|';
    // The subtitle and the passthrough flag are part of the key, so a change from 5.1 to 7.1 or to
    // bitstream output shows up although the kind stays the same.
    out += fmt::format("{}:{}:{}:{}", b.Kind, b.Title, b.Subtitle, b.Passthrough ? "true" : "false");
  }
  return out;
}

badgeArt badgeSVGFor(std::string_view kind) {
  const badgeRow& r = rowFor(kind);
  badgeArt art;
  const auto& loaded = tables().badges;
  // If the artwork is not loaded, |svg| keeps its default while the box size is still filled in
  // from the row.
  if (auto it = loaded.find(r.file); it != loaded.end()) art.svg = it->second;
  art.width = r.w;
  art.height = r.h;
  return art;
}

// The title becomes the row's label, the format itself being shown as artwork. |zh| only picks the
// wording of the passthrough tag.
void renderEmbyFormatChip(const std::string& kind, const std::string& title, const std::string& /*subtitle*/,
                          bool passthrough, bool zh) {
  const badgeArt art = badgeSVGFor(kind);
  vesk::ui::Row()
      .Style({s::Align(s::Alignment::Center), s::Gap(6), s::NoShrink(true)})
      .Label(title)
      .Children([&] {
        vesk::ui::Image(art.svg)
            .Fit(vesk::ui::Fit::FitContain)
            .Style({s::Width(art.width), s::Height(art.height), s::NoShrink(true)});
        if (!passthrough) return;
        vesk::ui::Box()
            .Style({s::Padding(1, 5), s::Radius(3.5f), s::Background(rgba(5, 150, 105, 217)), s::BorderWidth(0.5f),
                    s::BorderColor(rgba(110, 231, 183, 184)),
                    s::Shadow(s::BoxShadow{0, 2, 6, 0, rgba(0, 0, 0, 115), false, {}}), s::NoShrink(true)})
            .Children([&] {
              vesk::ui::Text(zh ? "直通" : "DIRECT")
                  .Style({s::FontSize(8.5f), s::FontWeight(700), s::LetterSpacing(0.4f),
                          s::TextColor(s::Hex("#ECFDF5")), s::NoWrap(true)});
            });
      });
}

// Places the chips at the top right and lets two animations move them: |badgeBannerFade| drives
// opacity, sideways slide and scale, |hudFade| the vertical offset.
void App::renderCinemaFormatBanner(const std::vector<cinemaBadge>& badges, vesk::ui::Element* badgeBannerRef,
                                   vesk::ui::Animated badgeBannerFade, vesk::ui::Animated hudFade,
                                   std::function<void()> paint_hook) {
  // Returns before |badgeBannerRef| is written, so the caller's element keeps its earlier value.
  if (badges.empty()) return;
  const bool zh = isZHPeek();
  vesk::ui::Element row = vesk::ui::Row().Style(
      {s::Position(s::PositionMode::Absolute), s::Top(26), s::Right(28), s::Gap(16), s::Align(s::Alignment::Center),
       vesk::ui::LiveOpacity(badgeBannerFade), vesk::ui::LivePose([badgeBannerFade, hudFade] {
         // At fade 0 the row sits 16 to the right at scale 0.96, and at fade 1 it rests at offset
         // 0 and scale 1. A hudFade of 1 moves it down by 46.
         const float fade = badgeBannerFade.Get();
         s::Transform t;
         t.X = (1 - fade) * 16;
         t.Y = 46 * hudFade.Get();
         t.Scale = 0.96f + 0.04f * fade;
         return t;
       })});
  vesk::ui::PassThrough(row, true);
  // The draw hook is attached to the row's node, so it needs one to exist.
  if (paint_hook && row.node()) {
    row.eng()->x(row.id).draw = [paint_hook](vesk::ui::Painter&, const vesk::scene::Rect&) { paint_hook(); };
  }
  if (badgeBannerRef) *badgeBannerRef = row;
  row.Children([&] {
    for (const cinemaBadge& b : badges) renderEmbyFormatChip(b.Kind, b.Title, b.Subtitle, b.Passthrough, zh);
  });
}

}  // namespace orvan::app
