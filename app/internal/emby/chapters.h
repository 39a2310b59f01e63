// Intro and credits of a playback, from marker chapters, media segments and
// chapter names. Pure functions; durations are nanoseconds.
#ifndef APP_INTERNAL_EMBY_CHAPTERS_H_
#define APP_INTERNAL_EMBY_CHAPTERS_H_

#include <chrono>
#include <string_view>
#include <vector>

#include "app/internal/emby/types.h"

namespace orvan::emby {

// A span of the playback; Start and End are 0 when not Valid.
struct SegmentWindow {
  std::chrono::nanoseconds Start{0};
  std::chrono::nanoseconds End{0};
  bool Valid = false;
  friend bool operator==(const SegmentWindow&, const SegmentWindow&) = default;
};

// |chapters| with marker chapters appended for the first intro segment longer
// than 5 s and the first credits segment starting after 0, unless markers of
// that kind exist already. No segments: |chapters| unchanged.
std::vector<Chapter> MergeMediaSegmentsIntoChapters(const std::vector<Chapter>& chapters,
                                                    const std::vector<MediaSegment>& segments);

struct IntroAndCredits {
  SegmentWindow Intro;
  std::chrono::nanoseconds CreditsStart{0};
  bool CreditsFound = false;
  friend bool operator==(const IntroAndCredits&, const IntroAndCredits&) = default;
};

// The intro window and the start of the credits in |chapters|, from markers
// first and chapter names second. |duration| of 0 or less is unknown.
IntroAndCredits DetectIntroAndCredits(const std::vector<Chapter>& chapters, std::chrono::nanoseconds duration);

// The name tests DetectIntroAndCredits uses ("OP", "Opening", "片头", "Credits",
// "片尾", ...); case-insensitive by Unicode simple case mapping.
bool IsIntroChapterName(std::string_view name);
bool IsCreditsChapterName(std::string_view name);

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_CHAPTERS_H_
