// Audio and subtitle track choice: language tests and the mapping between the
// server's stream indexes and libmpv's track ids.
#include <array>

#include "app/internal/app/player_state.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

std::string normalised(std::string_view s) { return vesk::AsciiLower(vesk::TrimSpace(s)); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <size_t N>
bool oneOf(std::string_view s, const std::array<std::string_view, N>& list) {
  for (std::string_view x : list) {
    if (s == x) return true;
  }
  return false;
}

bool hasLangPrefix(std::string_view lang, std::string_view code) {
  return lang.size() > code.size() && lang.starts_with(code) &&
         (lang[code.size()] == '-' || lang[code.size()] == '_');
}

// The 1-based position of the first non-external stream of |type| with
// |index|, among the non-external streams of that type; 0 when none has it.
int64_t trackID(const emby::MediaSource& source, std::string_view type, int64_t index) {
  int64_t k = 0;
  for (const auto& st : source.MediaStreams) {
    if (st.Type != type || st.IsExternal) continue;
    ++k;
    if (st.Index == index) return k;
  }
  return 0;
}

}  // namespace

bool isChineseSubtitleMeta(std::string_view language, std::string_view title) {
  static constexpr std::array<std::string_view, 7> kCodes = {"zh", "chi", "chs", "cht", "zho", "cmn", "yue"};
  static constexpr std::array<std::string_view, 5> kTitleParts = {"chinese", "chs", "cht", "sc", "tc"};
  const std::string lang = normalised(language);
  if (oneOf(lang, kCodes) || hasLangPrefix(lang, "zh")) return true;
  const std::string t = normalised(title);
  for (std::string_view part : kTitleParts) {
    if (contains(t, part)) return true;
  }
  return contains(title, "中") || contains(title, "简") || contains(title, "繁");
}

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
  if (index < 0 && preferred_audio_lang.empty() && source->DefaultAudioStreamIndex) {
    index = *source->DefaultAudioStreamIndex;
  }
  if (index < 0) return 0;
  return mapEmbyStreamsToMPV(source, index, -2).first;
}

}  // namespace orvan::app
