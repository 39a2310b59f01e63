/*
 * Finds where a video's intro and credits lie from its chapter list.
 * MergeMediaSegmentsIntoChapters adds server segments as marker chapters, using the same marker
 * names that DetectIntroAndCredits looks for. Detection trusts markers first and falls back to
 * chapter names, which it accepts only where the position or the gap to the next chapter is
 * plausible. The inputs are never changed; both functions work on copies.
 */
#include "app/internal/emby/chapters.h"

#include <algorithm>
#include <array>

#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr int64_t kMinMergedIntroTicks = 50'000'000;  // 5 s.
constexpr nanoseconds kNearestNext = 15s;
constexpr nanoseconds kFarthestNext = 300s;
constexpr nanoseconds kDefaultIntro = 90s;
constexpr nanoseconds kEndMargin = 5s;
constexpr nanoseconds kMinIntro = 5s;
constexpr nanoseconds kIntroSearchLimit = 900s;
// Named credits count from 65% of the running time or within the last 360 s. The second rule
// reaches further back only for videos shorter than about 17 minutes; at 10 minutes it admits 240
// s, where the share alone would ask for 390 s.
constexpr double kCreditsShare = 0.65;
constexpr nanoseconds kCreditsTail = 360s;

std::string Folded(std::string_view s) { return vesk::ToLower(vesk::TrimSpace(s)); }

// |marker| must already be lower-case, as only the chapter's side is folded.
bool HasMarker(const std::vector<Chapter>& chapters, std::string_view marker) {
  for (const Chapter& c : chapters) {
    if (Folded(c.MarkerType) == marker) return true;
  }
  return false;
}

bool NextChapterEndsIntro(nanoseconds s, nanoseconds n) {
  nanoseconds gap = n - s;
  return gap >= kNearestNext && gap <= kFarthestNext;
}

template <size_t N>
bool OneOf(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

template <size_t N>
bool StartsWithAny(std::string_view s, const std::array<std::string_view, N>& list) {
  for (std::string_view p : list) {
    if (s.starts_with(p)) return true;
  }
  return false;
}

template <size_t N>
bool ContainsAny(std::string_view s, const std::array<std::string_view, N>& list) {
  for (std::string_view p : list) {
    if (s.find(p) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool IsIntroChapterName(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kExact = {
      "op", "intro", "theme", "opening", "main title", "main titles", "opening theme", "title sequence",
      "opening credits", "片头", "主题曲", "片头曲", "片头字幕"};
  // The separator after "op" matters: "OP 1" matches, while "Operation" does not. A bare "op " is
  // trimmed first and caught by the exact list.
  static constexpr std::array<std::string_view, 5> kPrefix = {"op ", "op:", "op\u00b7", "opening ", "intro "};
  static constexpr std::array<std::string_view, 2> kInside = {"片头", "opening credits"};
  std::string n = Folded(name);
  if (n.empty()) return false;
  return OneOf(n, kExact) || StartsWithAny(n, kPrefix) || ContainsAny(n, kInside);
}

bool IsCreditsChapterName(std::string_view name) {
  // Previews of the next episode count as credits too, but only as the whole name.
  static constexpr std::array<std::string_view, 15> kExact = {
      "ed", "outro", "ending", "credits", "preview", "end credits", "ending theme", "next episode",
      "closing credits", "片尾", "鸣谢", "片尾曲", "职员表", "下集预告", "演职员表"};
  static constexpr std::array<std::string_view, 5> kPrefix = {"ed ", "ed:", "ed\u00b7", "ending ", "credits "};
  static constexpr std::array<std::string_view, 3> kInside = {"片尾", "演职员", "end credits"};
  std::string n = Folded(name);
  if (n.empty()) return false;
  return OneOf(n, kExact) || StartsWithAny(n, kPrefix) || ContainsAny(n, kInside);
}

std::vector<Chapter> MergeMediaSegmentsIntoChapters(const std::vector<Chapter>& chapters,
                                                    const std::vector<MediaSegment>& segments) {
  if (segments.empty()) return chapters;
  std::vector<Chapter> out = chapters;
  for (const MediaSegment& seg : segments) {
    std::string type = Folded(seg.Type);
    // The marker check looks at |out|, so markers the server already set win, and of several intro
    // segments the first usable one is taken. An intro of exactly 5 s is dropped.
    if (type == "intro" || type == "introduction") {
      // Written so that a huge end cannot overflow the subtraction.
      if (!HasMarker(out, "introstart") && seg.EndTicks > seg.StartTicks &&
          static_cast<uint64_t>(seg.EndTicks) - static_cast<uint64_t>(seg.StartTicks) >
              static_cast<uint64_t>(kMinMergedIntroTicks)) {
        // New chapters go at the end, out of time order; DetectIntroAndCredits sorts its own copy.
        out.push_back(Chapter{seg.StartTicks, "Intro", "", "IntroStart"});
        out.push_back(Chapter{seg.EndTicks, "Intro End", "", "IntroEnd"});
      }
    } else if (type == "outro" || type == "credits") {
      if (!HasMarker(out, "creditsstart") && seg.StartTicks > 0)
        out.push_back(Chapter{seg.StartTicks, "Credits", "", "CreditsStart"});
    }
  }
  return out;
}

IntroAndCredits DetectIntroAndCredits(const std::vector<Chapter>& chapters, nanoseconds duration) {
  IntroAndCredits out;
  if (chapters.empty()) return out;
  std::vector<Chapter> sorted = chapters;
  // Negative positions compare as 0, and the stable sort keeps chapters at equal positions in
  // their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Chapter& a, const Chapter& b) {
    return std::max<int64_t>(a.StartPositionTicks, 0) < std::max<int64_t>(b.StartPositionTicks, 0);
  });
  auto at = [&](size_t i) { return TicksToDuration(sorted[i].StartPositionTicks); };

  std::optional<size_t> intro_start, intro_end, credits;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::string m = Folded(sorted[i].MarkerType);
    if (m == "introstart") {
      if (!intro_start) intro_start = i;
    } else if (m == "introend") {
      // An end marker counts only when it lies strictly after the first start marker; an earlier
      // one is skipped and the search goes on.
      if (intro_start && !intro_end && at(i) > at(*intro_start))
        intro_end = i;
    } else if (m == "creditsstart") {
      if (!credits && sorted[i].StartPositionTicks > 0) credits = i;
    }
  }

  if (intro_start) {
    nanoseconds s = at(*intro_start);
    nanoseconds e{0};
    if (intro_end) {
      e = at(*intro_end);
    } else if (*intro_start + 1 < sorted.size() && NextChapterEndsIntro(s, at(*intro_start + 1))) {
      e = at(*intro_start + 1);
    }
    // Also true when no end was found, since e is then still 0. With a start at 60 s and the next
    // chapter at 70 s, the gap is too short, so the end becomes 150 s, or 115 s if the video lasts
    // 120 s.
    if (e <= s) {
      // s is never negative; the sums are kept below the largest duration.
      e = s > nanoseconds::max() - kDefaultIntro ? nanoseconds::max() : s + kDefaultIntro;
      if (duration > nanoseconds(0) && duration - kEndMargin < e) e = duration - kEndMargin;
    }
    // A start too near the end of the video is dropped here: at 60 s of 62 s the end was limited
    // to 57 s, before the start.
    if (e > s && e - s > kMinIntro) out.Intro = SegmentWindow{s, e, true};
  }
  // Names are tried when there was no start marker and also when the marked window was rejected.
  if (!out.Intro.Valid) {
    for (size_t i = 0; i < sorted.size(); ++i) {
      nanoseconds s = at(i);
      if (s > kIntroSearchLimit) break;
      // The last chapter is skipped because no later chapter can end it. A matching name with an
      // unsuitable gap does not stop the search.
      if (i + 1 >= sorted.size() || !IsIntroChapterName(sorted[i].Name)) continue;
      nanoseconds n = at(i + 1);
      if (NextChapterEndsIntro(s, n)) {
        out.Intro = SegmentWindow{s, n, true};
        break;
      }
    }
  }

  if (credits) {
    out.CreditsStart = at(*credits);
    out.CreditsFound = true;
    return out;
  }
  // Walking backwards makes the latest acceptable match win. The decrement sits in the condition
  // because an unsigned index can never drop below 0.
  for (size_t i = sorted.size(); i-- > 0;) {
    if (sorted[i].StartPositionTicks <= 0) continue;
    if (!IsCreditsChapterName(sorted[i].Name)) continue;
    nanoseconds c = at(i);
    // Without a known duration the name alone decides. In a 1,440 s episode the share begins at
    // 936 s, so "Ending" at 600 s is refused and one at 1,320 s is taken.
    if (duration <= nanoseconds(0) ||
        static_cast<double>(c.count()) >= kCreditsShare * static_cast<double>(duration.count()) ||
        duration - c <= kCreditsTail) {
      out.CreditsStart = c;
      out.CreditsFound = true;
      break;
    }
  }
  return out;
}

}  // namespace orvan::emby
