// The detail page's rules: which pictures an item shows and how big its hero
// is, the labels of the play button and the stream pickers, the media info
// cards and the paging of a season's episodes.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/internal/app/components.h"
#include "app/internal/app/detail_view.h"
#include "app/internal/app/state.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// Turns an item, one of its media sources or a season's episode list into plain values for the
// page: picture addresses, measures, label texts, preselected positions and page ranges. No state
// is kept here between calls. The media cards build on the stream split, the default audio choice
// and the subtitle summary, which pass streams around as pointers into the source, so the source
// must outlive them. Paging and the jump target divide by the same page size, so a page index from
// one fits the other.
std::string ownTag(const emby::BaseItem& item, const char* type) {
  auto it = item.ImageTags.find(type);
  return it == item.ImageTags.end() ? std::string() : it->second;
}

// Lets callers pass a missing backend or an ID that a lookup left empty: both give an empty
// address, which the callers read as "no picture".
std::string imageURL(const emby::Backend* b, std::string_view id, std::string_view type, std::string_view tag,
                     int64_t w, int64_t h) {
  if (!b || id.empty()) return "";
  return b->ImageURL(id, type, tag, w, h);
}

// Drops the separator when a side is missing: "HEVC" with an empty range stays "HEVC", and two
// empty parts give an empty subtitle.
std::string joinDot(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " · " + b;
}

}  // namespace

// An episode fills only the backdrop, since its own still serves as the wide picture. Other items
// look for a backdrop, a poster and a logo, each on its own terms. The measures come last because
// they depend on what was found.
detailLook detailLookFor(const emby::Backend* b, const emby::BaseItem& item) {
  detailLook l;
  const bool episode = item.Type == "Episode";
  const std::string primary = ownTag(item, "Primary");
  // The backdrop lookup falls back to the item's own pictures; a frame taken
  // from the video is no backdrop the server can serve under that type.
  emby::ImageRef backdrop = emby::BackdropImageInfo(item);
  // Resetting the whole reference also empties its ItemID, which is what the branches below test.
  if (isVideoThumbTag(backdrop.Tag)) backdrop = {};
  if (episode) {
    // Three tries in order of preference: a real still, then the backdrop, then the still again
    // even though it is a video frame. Each later try runs only while the address is still empty.
    if (!primary.empty() && !isVideoThumbTag(primary)) l.backdrop = imageURL(b, item.ID, "Primary", primary, 1920, 1080);
    if (l.backdrop.empty() && !backdrop.ItemID.empty()) {
      l.backdrop = imageURL(b, backdrop.ItemID, "Backdrop", backdrop.Tag, 1600, 900);
    }
    if (l.backdrop.empty() && !primary.empty()) l.backdrop = imageURL(b, item.ID, "Primary", primary, 1920, 1080);
  } else {
    if (!backdrop.ItemID.empty()) l.backdrop = imageURL(b, backdrop.ItemID, "Backdrop", backdrop.Tag, 1600, 900);
    std::string poster_id, poster_tag;
    // The ID and the tag are set as a pair, since the tag belongs to that one item's picture. The
    // series poster stands in only when the item has no "Primary" of its own.
    if (!primary.empty()) {
      poster_id = item.ID;
      poster_tag = primary;
    } else if (!item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) {
      poster_id = item.SeriesID;
      poster_tag = item.SeriesPrimaryImageTag;
    }
    if (!poster_tag.empty()) {
      // Decided from the tag alone, so the wide layout is chosen even without a backend.
      if (isVideoThumbTag(poster_tag)) {
        l.framePoster = true;
      } else {
        l.poster = imageURL(b, poster_id, "Primary", poster_tag, 480, 720);
      }
    }
    const std::string logo = ownTag(item, "Logo");
    if (!logo.empty()) {
      l.logo = imageURL(b, item.ID, "Logo", logo, 720, 200);
    } else if (!item.ParentLogoItemID.empty() && !item.ParentLogoImageTag.empty()) {
      l.logo = imageURL(b, item.ParentLogoItemID, "Logo", item.ParentLogoImageTag, 720, 200);
    }
  }
  // The text column widens or narrows with the kind of page, but the taller hero also needs a
  // backdrop. An episode without any picture thus gets height 600, top 72, width 780 and title
  // size 36; with one it gets 620, 174, 780 and 36.
  const bool wide = episode || l.framePoster;
  const bool tall = wide && !l.backdrop.empty();
  l.heroHeight = tall ? 620 : 600;
  l.contentTop = tall ? 174 : 72;
  l.infoWidth = wide ? 780 : 840;
  l.titleSize = wide ? 36 : 34;
  return l;
}

vesk::style::Transform heroParallax(float y) {
  vesk::style::Transform t;
  if (y < 0) {
    // The growth reaches its 8 % cap at 72 units of pull; at y = -45 the scale is 1.05.
    t.Scale = 1 + std::min(-y / 900.0f, 0.08f);
  } else {
    // The shift stops growing at y = 520, where it is 166.4; at y = 100 it is 32.
    t.Y = std::min(y, 520.0f) * 0.32f;
  }
  return t;
}

// Stops at the 221st code point instead of reading the whole text; exactly 220 is not long yet.
bool overviewIsLong(std::string_view text) {
  size_t points = 0;
  for (unsigned char ch : text) {
    // Every byte but a continuation byte starts a code point; a stray byte of
    // bad UTF-8 counts as one.
    if ((ch & 0xC0) != 0x80 && ++points > kOverviewCollapseAt) return true;
  }
  return false;
}

bool detailResumable(const emby::BaseItem& item) {
  return item.Type != "Series" && item.Type != "BoxSet" && item.UserData.PlaybackPositionTicks > 0;
}

// A stored position picks the resume wording, and the episode code is added only when there is
// one, so that no label ends in a blank.
std::string seriesPlayLabel(const emby::BaseItem* next, bool zh) {
  if (!next) return zh ? "播放" : "Play";
  const std::string code = emby::EpisodeCode(*next);
  if (next->UserData.PlaybackPositionTicks > 0) {
    if (code.empty()) return zh ? "继续播放" : "Resume Episode";
    return fmt::sprintf(zh ? "继续播放 %s" : "Resume %s", code);
  }
  if (code.empty()) return zh ? "播放" : "Play";
  return fmt::sprintf(zh ? "播放 %s" : "Play %s", code);
}

std::string detailPlayLabel(const emby::BaseItem& item, bool zh) {
  if (!detailResumable(item)) return zh ? "播放" : "Play";
  return std::string(zh ? "继续播放" : "Resume") + " · " +
         emby::FormatClock(emby::TicksToDuration(item.UserData.PlaybackPositionTicks));
}

std::string collectionCountText(size_t n, bool zh) {
  if (n == 0) return "";
  if (zh) return fmt::format("{} 部影片", n);
  return n == 1 ? "1 title" : fmt::format("{} titles", n);
}

// The result refers into the given vector and is valid only as long as that is neither changed nor
// destroyed. An unknown ID falls back to the first source, which is why the list must not be
// empty.
const emby::MediaSource& chosenSource(const std::vector<emby::MediaSource>& sources, std::string_view id) {
  for (const auto& src : sources) {
    if (src.ID == id) return src;
  }
  return sources.front();
}

// The pointers lead into the source's own MediaStreams; never pass a temporary and keep the
// result.
streamsByType splitStreams(const emby::MediaSource& source) {
  streamsByType out;
  for (const auto& st : source.MediaStreams) {
    if (st.Type == "Video") {
      out.video.push_back(&st);
    } else if (st.Type == "Audio") {
      out.audio.push_back(&st);
    } else if (st.Type == "Subtitle") {
      out.subtitle.push_back(&st);
    }
  }
  return out;
}

// Worked example: "A", "A #2", "A", "A" become "A", "A #2", "A #3", "A #4". The third label would
// be "A #2", finds it taken and moves on to 3.
std::vector<std::string> uniqueLabels(const std::vector<std::string>& labels,
                                      const std::vector<std::string>& reserved) {
  std::set<std::string> taken(reserved.begin(), reserved.end());
  std::map<std::string, int64_t> seen;
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const std::string& base : labels) {
    int64_t k = ++seen[base];
    std::string label = k == 1 ? base : fmt::format("{} #{}", base, k);
    // A source may itself be named like a counted repeat; such a text moves on
    // so that the option map keeps every choice.
    while (taken.count(label)) label = fmt::format("{} #{}", base, ++k);
    // Stores the number really used, so the next repeat continues after it instead of trying taken
    // numbers again.
    if (k > 1) seen[base] = k;
    taken.insert(label);
    out.push_back(std::move(label));
  }
  return out;
}

// Numbers count list positions, named sources included: an empty name, "4K" and another empty name
// give "Version 1", "4K" and "Version 3". Equal names are left as they are here.
std::vector<std::string> versionBaseLabels(const std::vector<emby::MediaSource>& sources, bool zh) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string name(vesk::TrimSpace(sources[i].Name));
    if (name.empty()) name = fmt::sprintf(zh ? "版本 %d" : "Version %d", static_cast<int>(i + 1));
    out.push_back(std::move(name));
  }
  return out;
}

size_t versionPreselect(const std::vector<emby::MediaSource>& sources, std::string_view source_id) {
  size_t at = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].ID == source_id) at = i;
  }
  return at;
}

// A stored index is compared with the stream's Index, not with its position in the list. If no
// stream has it, the first option is selected.
size_t audioPreselect(const emby::MediaSource& source, const std::vector<const emby::MediaStream*>& audio,
                      int64_t idx) {
  for (size_t i = 0; i < audio.size(); ++i) {
    if (idx >= 0 ? audio[i]->Index == idx
                 : ((source.DefaultAudioStreamIndex && audio[i]->Index == *source.DefaultAudioStreamIndex) ||
                    audio[i]->IsDefault)) {
      return i;
    }
  }
  return 0;
}

size_t subtitlePreselect(const emby::MediaSource& source, const std::vector<const emby::MediaStream*>& subs,
                         int64_t idx) {
  // Only -2 asks for a default below; -1 and anything under -2 mean "Off".
  if (idx == -1 || idx < -2) return 0;
  for (size_t i = 0; i < subs.size(); ++i) {
    if (idx >= 0 ? subs[i]->Index == idx
                 : ((source.DefaultSubtitleStreamIndex && subs[i]->Index == *source.DefaultSubtitleStreamIndex) ||
                    subs[i]->IsDefault)) {
      // Shifted by one because option 0 is "Off". A stored index that no stream carries therefore
      // ends as "Off", not as the first subtitle.
      return i + 1;
    }
  }
  return 0;
}

const emby::MediaStream* defaultAudio(const emby::MediaSource& source,
                                      const std::vector<const emby::MediaStream*>& audio) {
  if (audio.empty()) return nullptr;
  for (const auto* st : audio) {
    if ((source.DefaultAudioStreamIndex && st->Index == *source.DefaultAudioStreamIndex) || st->IsDefault) return st;
  }
  return audio.front();
}

// The count covers every stream, the list only those with a codec: "srt", "SRT" and an empty one
// give "3 tracks (SRT)".
std::string subtitleSummary(const std::vector<const emby::MediaStream*>& subs, bool zh) {
  const size_t n = subs.size();
  std::string out = zh ? fmt::format("{} 条字幕", n) : n == 1 ? std::string("1 track") : fmt::format("{} tracks", n);
  std::vector<std::string> codecs;
  for (const auto* st : subs) {
    if (st->Codec.empty()) continue;
    std::string up = vesk::ToUpper(st->Codec);
    if (std::find(codecs.begin(), codecs.end(), up) == codecs.end()) codecs.push_back(std::move(up));
  }
  if (codecs.empty()) return out;
  std::string list;
  for (const auto& c : codecs) list += (list.empty() ? "" : ", ") + c;
  return out + " (" + list + ")";
}

std::vector<infoCard> mediaInfoCards(const emby::MediaSource& source, bool zh,
                                     const std::function<std::string(const emby::MediaStream&)>& label) {
  auto tx = [zh](const char* en, const char* cn) { return std::string(zh ? cn : en); };
  std::vector<infoCard> out;
  // Lets the code below add rows without testing each value: blank ones are removed here, and a
  // card left without rows is dropped.
  auto add = [&out](infoCard card) {
    std::erase_if(card.rows, [](const auto& r) { return vesk::TrimSpace(r.second).empty(); });
    if (!card.rows.empty()) out.push_back(std::move(card));
  };
  const streamsByType st = splitStreams(source);
  if (!st.video.empty()) {
    const emby::MediaStream& v = *st.video.front();
    infoCard card{tx("Video", "视频"), joinDot(vesk::ToUpper(v.Codec), emby::EffectiveVideoRange(v)), {}};
    card.rows.emplace_back(tx("Title", "规格"), label(v));
    card.rows.emplace_back(tx("Codec", "编码"), vesk::ToUpper(v.Codec));
    // Guarded here because "0 × 0" would not be blank and so would survive the row filter; the
    // same holds for the frame rate.
    if (v.Width > 0 && v.Height > 0) card.rows.emplace_back(tx("Resolution", "分辨率"), fmt::format("{} × {}", v.Width, v.Height));
    card.rows.emplace_back(tx("Video Range", "动态范围"), emby::EffectiveVideoRange(v));
    if (v.AverageFrameRate > 0) card.rows.emplace_back(tx("Frame Rate", "帧率"), fmt::format("{:.3f} fps", v.AverageFrameRate));
    card.rows.emplace_back(tx("Bitrate", "码率"), emby::FormatBitrate(v.BitRate));
    add(std::move(card));
  }
  if (const emby::MediaStream* a = defaultAudio(source, st.audio)) {
    infoCard card{tx("Audio", "音频"), joinDot(vesk::ToUpper(a->Codec), a->ChannelLayout), {}};
    card.rows.emplace_back(tx("Default", "默认音轨"), label(*a));
    card.rows.emplace_back(tx("Codec", "编码"), vesk::ToUpper(a->Codec));
    card.rows.emplace_back(tx("Layout", "声道"), a->ChannelLayout);
    // The plain channel count only stands in for a missing layout.
    if (a->ChannelLayout.empty() && a->Channels > 0) {
      card.rows.emplace_back(tx("Channels", "声道数"),
                             zh ? fmt::format("{} 声道", a->Channels) : fmt::format("{} ch", a->Channels));
    }
    card.rows.emplace_back(tx("Bitrate", "码率"), emby::FormatBitrate(a->BitRate));
    if (st.audio.size() >= 2) {
      card.rows.emplace_back(tx("Tracks", "音轨数"), zh ? fmt::format("{} 条音轨", st.audio.size())
                                                        : fmt::format("{} audio tracks", st.audio.size()));
    }
    add(std::move(card));
  }
  infoCard file{tx("Media File", "媒体文件"), joinDot(vesk::ToUpper(source.Container), emby::FormatBytes(source.Size)),
                {}};
  file.rows.emplace_back(tx("Container", "封装格式"), vesk::ToUpper(source.Container));
  file.rows.emplace_back(tx("Size", "文件大小"), emby::FormatBytes(source.Size));
  file.rows.emplace_back(tx("Bitrate", "总码率"), emby::FormatBitrate(source.Bitrate));
  if (!st.subtitle.empty()) file.rows.emplace_back(tx("Subtitles", "字幕"), subtitleSummary(st.subtitle, zh));
  file.rows.emplace_back(tx("Name", "名称"), source.Name);
  add(std::move(file));
  return out;
}

std::string chapterTitle(const emby::Chapter& ch, size_t index, bool zh) {
  if (!ch.Name.empty()) return ch.Name;
  return fmt::sprintf(zh ? "第 %d 章" : "Chapter %d", static_cast<int>(index + 1));
}

std::string chapterClock(const emby::Chapter& ch) {
  return emby::FormatClock(emby::TicksToDuration(ch.StartPositionTicks));
}

// Example with 24 a page and 50 episodes: (50 + 23) / 24 gives 3 pages, and page 2 covers 48 up to
// but not including 50.
episodePage pageEpisodes(const ItemList& all, bool only_unplayed, int64_t stored_page) {
  episodePage p;
  p.total = static_cast<int64_t>(all.size());
  if (only_unplayed) {
    for (const auto& ep : all) {
      // The filter also drops null entries, whereas the unfiltered list keeps them, so readers of
      // shown must still test for null.
      if (ep && !ep->UserData.Played) p.shown.push_back(ep);
    }
  } else {
    p.shown = all;
  }
  p.count = static_cast<int64_t>(p.shown.size());
  p.pages = std::max<int64_t>(1, (p.count + kEpisodesPerPage - 1) / kEpisodesPerPage);
  // The stored page may stem from a longer list; clamping keeps it in range. An empty list still
  // has one page, with start and end both 0.
  p.page = std::clamp<int64_t>(stored_page, 0, p.pages - 1);
  p.start = std::min(p.page * kEpisodesPerPage, p.count);
  p.end = std::min(p.start + kEpisodesPerPage, p.count);
  return p;
}

std::string episodeRangeLabel(const ItemList& slice, int64_t start, int64_t end) {
  if (slice.empty()) return "";
  // Looks only at the two ends of the slice; a null entry counts as number 0 and so leads to the
  // positions below.
  const int64_t first = slice.front() ? slice.front()->IndexNumber : 0;
  const int64_t last = slice.back() ? slice.back()->IndexNumber : 0;
  if (first > 0 && last >= first) {
    return last == first ? fmt::format("{}", first) : fmt::format("{}\u2013{}", first, last);
  }
  return end == start + 1 ? fmt::format("{}", start + 1) : fmt::format("{}\u2013{}", start + 1, end);
}

// No target while filtering, because the index found here is a position in the full list and would
// name the wrong page of the filtered one.
std::optional<int64_t> jumpTargetPage(const ItemList& all, const emby::BaseItem* next, bool only_unplayed,
                                      int64_t page) {
  if (!next || only_unplayed) return std::nullopt;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] && all[i]->ID == next->ID) {
      const int64_t target = static_cast<int64_t>(i) / kEpisodesPerPage;
      // Already on that page, so a jump would do nothing. Index 30 at 24 a page lies on page 1.
      if (target == page) return std::nullopt;
      return target;
    }
  }
  return std::nullopt;
}

// Unlike the hero, this takes the "Primary" even when it is a video frame. With neither picture
// the empty ItemID yields an empty address.
std::string episodeCoverURL(const emby::Backend* backend, const emby::BaseItem& ep) {
  const std::string primary = ownTag(ep, "Primary");
  if (!primary.empty()) return imageURL(backend, ep.ID, "Primary", primary, 384, 216);
  const emby::ImageRef b = emby::BackdropImageInfo(ep);
  return imageURL(backend, b.ItemID, "Backdrop", b.Tag, 384, 216);
}

}  // namespace orvan::app
