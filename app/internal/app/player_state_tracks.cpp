// Audio and subtitle track choice: language tests and the mapping between the
// server's stream indexes and libmpv's track ids.
#include <array>
#include <chrono>
#include <unordered_set>

#include "app/internal/app/player_state.h"
#include "app/internal/plex/backend.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// Codes and titles are compared after this step, so " ZH-Hans " is tested as "zh-hans". Only ASCII
// letters change, which leaves the bytes of Chinese and Japanese text intact.
std::string normalised(std::string_view s) { return vesk::AsciiLower(vesk::TrimSpace(s)); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <size_t N>
bool oneOf(std::string_view s, const std::array<std::string_view, N>& list) {
  for (std::string_view x : list) {
    if (s == x) return true;
  }
  return false;
}

// A region or script part must follow a separator: "zh-hans" and "en_us" match, "zhx" does not.
// The bare code does not match either, so callers compare it separately. The size test comes first
// and keeps the index below in range.
bool hasLangPrefix(std::string_view lang, std::string_view code) {
  return lang.size() > code.size() && lang.starts_with(code) &&
         (lang[code.size()] == '-' || lang[code.size()] == '_');
}

// The 1-based position of the first non-external stream of |type| with
// |index|, among the non-external streams of that type; 0 when none has it.
int64_t trackID(const emby::MediaSource& source, std::string_view type, int64_t index) {
  int64_t k = 0;
  for (const auto& st : source.MediaStreams) {
    // Skipped streams must not advance the counter, since external files take no number among the
    // container's own tracks.
    if (st.Type != type || st.IsExternal) continue;
    ++k;
    // With duplicate indexes the first stream wins.
    if (st.Index == index) return k;
  }
  return 0;
}

// An internal subtitle the plan does not offer as a file: it can only be shown
// burned into a transcode.
using offeredSet = std::unordered_set<int64_t>;

// A set, because the callers ask about each stream in turn; searching the list every time would
// make the work grow with streams × subtitles.
offeredSet offeredIndexes(const std::vector<mpv::ExternalSub>& subs) {
  offeredSet out;
  for (const auto& e : subs) out.insert(e.StreamIndex);
  return out;
}

bool burnable(const emby::MediaStream& st, const offeredSet& offered) {
  return st.Type == "Subtitle" && !st.IsExternal && !offered.contains(st.Index);
}

// -1 is an explicit "off" and -2 is "automatic". Only the automatic request follows the mode, so
// an index of 0 or more still shows a subtitle under mode "none".
bool isOff(int64_t requested, std::string_view sub_mode) {
  return requested == -1 || (requested == -2 && sub_mode == "none");
}

// |chosen| selected, then every other entry that is not embedded, unselected:
// the server then extracts only the one embedded subtitle that is shown.
std::vector<mpv::ExternalSub> frontList(const std::vector<mpv::ExternalSub>& subs, size_t chosen) {
  std::vector<mpv::ExternalSub> out;
  out.reserve(subs.size());
  // The caller must pass a valid position in a list that is not empty. The chosen entry is kept
  // even if it is embedded; the loop drops the other embedded ones.
  out.push_back(subs[chosen]);
  out.back().Select = true;
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i == chosen || subs[i].Embedded) continue;
    out.push_back(subs[i]);
    // Clears a mark the plan may have brought along, so that exactly one entry is selected.
    out.back().Select = false;
  }
  return out;
}

}  // namespace

// The inverse of trackID: it counts the same streams in the same order, so a change to what one of
// them skips must be made in the other too. The pointer leads into the source's own list and is
// good only as long as that list is left alone.
const emby::MediaStream* mpvTrackStream(const emby::MediaSource& source, std::string_view type, int64_t track_id) {
  if (track_id <= 0) return nullptr;
  int64_t k = 0;
  for (const auto& st : source.MediaStreams) {
    if (st.Type != type || st.IsExternal) continue;
    if (++k == track_id) return &st;
  }
  return nullptr;
}

// The language code is asked first, then the title. Title parts match anywhere, even inside a
// word, so "Disc description" counts as Chinese through "sc".
bool isChineseSubtitleMeta(std::string_view language, std::string_view title) {
  static constexpr std::array<std::string_view, 7> kCodes = {"zh", "chi", "chs", "cht", "zho", "cmn", "yue"};
  static constexpr std::array<std::string_view, 5> kTitleParts = {"chinese", "chs", "cht", "sc", "tc"};
  const std::string lang = normalised(language);
  if (oneOf(lang, kCodes) || hasLangPrefix(lang, "zh")) return true;
  const std::string t = normalised(title);
  for (std::string_view part : kTitleParts) {
    if (contains(t, part)) return true;
  }
  // The untouched title is enough here, as these characters have no case.
  return contains(title, "中") || contains(title, "简") || contains(title, "繁");
}

// Only "zh", "en" and "ja" are known. Any other wanted language, the empty one included, matches
// nothing, so callers go on to their fallback.
bool matchesSubtitleLang(std::string_view language, std::string_view title, std::string_view wanted) {
  if (wanted == "zh") return isChineseSubtitleMeta(language, title);
  const std::string lang = normalised(language), t = normalised(title);
  if (wanted == "en") {
    return lang == "en" || lang == "eng" || hasLangPrefix(lang, "en") || contains(t, "english") ||
           contains(title, "英");
  }
  if (wanted == "ja") {
    return lang == "ja" || lang == "jpn" || lang == "jp" || hasLangPrefix(lang, "ja") || contains(t, "japanese") ||
           contains(title, "日");
  }
  return false;
}

// In the result a positive number is a track, 0 means no track was determined and -1, for
// subtitles only, means off. External subtitles and unknown indexes give 0.
std::pair<int64_t, int64_t> mapEmbyStreamsToMPV(const emby::MediaSource* source, int64_t audio_index,
                                                int64_t subtitle_index) {
  if (source == nullptr) return {0, 0};
  const int64_t aid = audio_index < 0 ? 0 : trackID(*source, "Audio", audio_index);
  int64_t sid = 0;
  if (subtitle_index == -1) {
    sid = -1;
  } else if (subtitle_index >= 0) {
    sid = trackID(*source, "Subtitle", subtitle_index);
  }
  return {aid, sid};
}

int64_t resolveMPVInitialAudioID(const emby::MediaSource* source, std::string_view play_method,
                                 int64_t requested_audio_index, std::string_view preferred_audio_lang) {
  if (source == nullptr || play_method != "DirectPlay") return 0;
  int64_t index = requested_audio_index;
  // The source's default stands in only when the user has no language preference. With a
  // preference the result is 0, so the default does not override it.
  if (index < 0 && preferred_audio_lang.empty() && source->DefaultAudioStreamIndex) {
    index = *source->DefaultAudioStreamIndex;
  }
  if (index < 0) return 0;
  // Only the audio half is used; -2 makes the subtitle half a harmless 0.
  return mapEmbyStreamsToMPV(source, index, -2).first;
}

}  // namespace orvan::app

namespace orvan::app {

// The list is taken by value, so entries can be moved out without touching the caller's copy.
std::vector<mpv::ExternalSub> burnedStreamSubs(std::vector<mpv::ExternalSub> subs) {
  std::vector<mpv::ExternalSub> files;
  for (auto& e : subs) {
    if (e.Embedded) continue;
    e.Select = false;
    files.push_back(std::move(e));
  }
  return files;
}

// Names the one stream index to burn into the transcode, or nothing. The sources of a choice are
// asked in a fixed order: explicit request, preferred language, the source's default, flagged
// streams, then a guess. The first three are final: once one applies, its failure does not lead on
// to the next.
std::optional<int64_t> resolveHLSBurnSubtitle(const emby::MediaSource* source,
                                              const std::vector<mpv::ExternalSub>& subs, std::string_view play_method,
                                              int64_t requested, std::string_view sub_mode,
                                              std::string_view preferred_sub) {
  if (play_method == "DirectPlay" || source == nullptr || isOff(requested, sub_mode)) return std::nullopt;
  const auto& streams = source->MediaStreams;
  const offeredSet offered = offeredIndexes(subs);
  if (requested >= 0) {
    for (const auto& st : streams) {
      if (st.Index == requested) return burnable(st, offered) ? std::optional(requested) : std::nullopt;
    }
    return std::nullopt;
  }
  if (!preferred_sub.empty()) {
    // A file in the preferred language can be shown without burning, so it ends the search even if
    // a burnable stream matches too.
    for (const auto& e : subs) {
      if (matchesSubtitleLang(e.Language, e.Title, preferred_sub)) return std::nullopt;
    }
    const emby::MediaStream *first = nullptr, *last_default = nullptr;
    for (const auto& st : streams) {
      if (!burnable(st, offered) || !matchesSubtitleLang(st.Language, emby::Label(st), preferred_sub)) continue;
      if (!first) first = &st;
      // Overwritten on every hit, so the last default match wins, and only without one does the
      // first match count.
      if (st.IsDefault) last_default = &st;
    }
    if (last_default) return last_default->Index;
    if (first) return first->Index;
    return std::nullopt;
  }
  if (source->DefaultSubtitleStreamIndex) {
    const int64_t want = *source->DefaultSubtitleStreamIndex;
    for (const auto& st : streams) {
      if (st.Index == want) return burnable(st, offered) ? std::optional(want) : std::nullopt;
    }
    return std::nullopt;
  }
  // A default among the offered files takes precedence over a default flag on a burnable stream.
  bool plan_default = false;
  for (const auto& e : subs) plan_default = plan_default || e.IsDefault;
  if (!plan_default) {
    for (const auto& st : streams) {
      if (st.IsDefault && burnable(st, offered)) return st.Index;
    }
  }
  // With files on offer and no default to burn, nothing is burned; resolveMPVInitialSubtitles
  // picks one of the files instead.
  if (!subs.empty()) return std::nullopt;
  const emby::MediaStream *first = nullptr, *first_zh = nullptr, *last_zh_default = nullptr;
  for (const auto& st : streams) {
    if (!burnable(st, offered)) continue;
    if (!first) first = &st;
    if (!isChineseSubtitleMeta(st.Language, emby::Label(st))) continue;
    if (!first_zh) first_zh = &st;
    if (st.IsDefault) last_zh_default = &st;
  }
  if (last_zh_default) return last_zh_default->Index;
  if (first_zh) return first_zh->Index;
  if (first) return first->Index;
  return std::nullopt;
}

// Returns the track id and the list to load. An id of -1 is off, a positive id is an embedded
// track, and 0 means that the choice, if there is one, is carried by the Select mark in the list.
std::pair<int64_t, std::vector<mpv::ExternalSub>> resolveMPVInitialSubtitles(
    const emby::MediaSource* source, const std::vector<mpv::ExternalSub>& plan_subs, std::string_view play_method,
    int64_t requested, std::string_view sub_mode, std::string_view preferred_sub) {
  std::vector<mpv::ExternalSub> subs = plan_subs;
  const bool direct = play_method == "DirectPlay";
  if (isOff(requested, sub_mode)) {
    if (direct) return {-1, std::move(subs)};
    return {-1, burnedStreamSubs(std::move(subs))};
  }
  int64_t index = requested;
  // A default becomes the request only without a preferred language; otherwise it would beat the
  // user's choice. The source's own default index goes before the first flagged subtitle stream.
  if (index < 0 && preferred_sub.empty() && source) {
    if (source->DefaultSubtitleStreamIndex && *source->DefaultSubtitleStreamIndex >= 0) {
      index = *source->DefaultSubtitleStreamIndex;
    } else {
      for (const auto& st : source->MediaStreams) {
        if (st.Type == "Subtitle" && st.IsDefault) {
          index = st.Index;
          break;
        }
      }
    }
  }
  if (index >= 0) {
    for (size_t i = 0; i < subs.size(); ++i) {
      if (subs[i].StreamIndex != index) continue;
      // Outside direct play the list is rebuilt with the chosen entry in front, while direct play
      // keeps the plan's order and only marks the entry.
      if (!direct) return {0, frontList(subs, i)};
      subs[i].Select = true;
      return {0, std::move(subs)};
    }
    // In direct play the container's own tracks are available, so an index missing from the list
    // may still be one of them. If it is not, the automatic choice below takes over.
    if (direct) {
      const int64_t sid = mapEmbyStreamsToMPV(source, -1, index).second;
      if (sid > 0) return {sid, std::move(subs)};
    }
  }
  if (!direct) {
    if (subs.empty()) return {0, {}};
    const std::string_view want = preferred_sub.empty() ? std::string_view("zh") : preferred_sub;
    int best_score = -1;
    size_t best = 0;
    for (size_t i = 0; i < subs.size(); ++i) {
      if (!matchesSubtitleLang(subs[i].Language, subs[i].Title, want)) continue;
      // Being default weighs more than being a separate file: an embedded default scores 4, a
      // plain file 2 and a default file 6.
      const int score = (subs[i].IsDefault ? 4 : 0) + (subs[i].Embedded ? 0 : 2);
      // The strict comparison keeps the earliest entry on a tie, and starting from -1 lets a match
      // with score 0 count.
      if (score > best_score) {
        best_score = score;
        best = i;
      }
    }
    // No language match: the first default, then the first entry that is not embedded, then entry
    // 0, which exists because the empty list has returned already.
    if (best_score < 0) {
      std::optional<size_t> pick;
      for (size_t i = 0; i < subs.size() && !pick; ++i) {
        if (subs[i].IsDefault) pick = i;
      }
      for (size_t i = 0; i < subs.size() && !pick; ++i) {
        if (!subs[i].Embedded) pick = i;
      }
      best = pick.value_or(0);
    }
    return {0, frontList(subs, best)};
  }
  // Direct play marks a file only for Chinese or no preference, and only when the container has no
  // Chinese subtitle of its own.
  if (!subs.empty() && (preferred_sub.empty() || preferred_sub == "zh")) {
    bool embedded_zh = false;
    if (source) {
      for (const auto& st : source->MediaStreams) {
        if (st.Type == "Subtitle" && !st.IsExternal && isChineseSubtitleMeta(st.Language, emby::Label(st))) {
          embedded_zh = true;
          break;
        }
      }
    }
    if (!embedded_zh) {
      std::optional<size_t> first_zh, last_zh_default;
      for (size_t i = 0; i < subs.size(); ++i) {
        if (!isChineseSubtitleMeta(subs[i].Language, subs[i].Title)) continue;
        if (!first_zh) first_zh = i;
        if (subs[i].IsDefault) last_zh_default = i;
      }
      if (auto pick = last_zh_default ? last_zh_default : first_zh) subs[*pick].Select = true;
    }
  }
  return {0, std::move(subs)};
}

void syncPartStreamsForHLS(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                           const emby::MediaSource* source, std::string_view play_method,
                           std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index) {
  if (play_method == "DirectPlay" || !backend || source == nullptr) return;
  // The cast yields null for backends without this ability, and those need no call.
  auto* selector = dynamic_cast<plex::PartStreamSelector*>(backend.get());
  if (selector == nullptr) return;
  // The limit keeps a slow server from holding up the start of playback for more than about three
  // seconds.
  auto [limited, cancel] = vesk::WithTimeout(ctx, std::chrono::seconds(3));
  // A failure leaves the part with whatever it had selected; the stream opens all the same.
  (void)selector->SelectPartStreams(limited, *source, audio_index, subtitle_index.value_or(0));
  cancel();
}

}  // namespace orvan::app
