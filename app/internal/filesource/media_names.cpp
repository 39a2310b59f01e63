/*
 * Sorts share entries by extension and reads titles, years, episode numbers, subtitle languages
 * and artwork out of names alone, without opening a file. Everything rests on one split at the
 * last dot: the extension decides the kind, and the stem goes as written to the title parser or
 * lower-cased to the sidecar and artwork matching. The title parser looks for an episode mark,
 * then for a year, and otherwise cleans the stem. Subtitle matching passes what follows the
 * video's stem to the tag parser, which returns language and label. The functions share constant
 * tables and keep no state between calls.
 */
#include "app/internal/filesource/media_names.h"

#include <array>
#include <optional>

#include "framework/base/str_util.h"
#include "framework/base/numbers.h"
#include "framework/base/utf8.h"

namespace orvan::filesource {
namespace {

// These have no dot, unlike the two tables below, because VideoExtensions hands them out as they
// stand; IsVideoFile strips the dot before it looks here. A new entry needs the array size raised
// with it.
constexpr std::array<std::string_view, 20> kVideoExtensions = {
    "mp4", "m4v", "mkv", "mov", "webm", "avi", "ts",  "m2ts", "flv", "wmv",
    "mpg", "mpeg", "rmvb", "vob", "ogv", "3gp", "m2v", "asf", "f4v", "divx"};
constexpr std::array<std::string_view, 5> kSubtitleExtensions = {".ass", ".ssa", ".srt", ".vtt", ".sub"};
constexpr std::array<std::string_view, 4> kImageExtensions = {".jpg", ".jpeg", ".png", ".webp"};

// Compares exactly, so callers pass an extension that is already lower-cased.
template <size_t N>
bool InSet(const std::array<std::string_view, N>& set, std::string_view ext) {
  for (std::string_view e : set)
    if (e == ext) return true;
  return false;
}

// Every letter, as the stems are: "FİLM.AVİ", typed in Turkish capitals, is an
// ".avi" file.
std::string LowerExt(std::string_view name) { return vesk::ToLower(internal::NameExtension(name)); }

// A view into the caller's name. ".mp4" has an empty stem, and "a.b/file" is all stem because its
// dot lies before the slash.
std::string_view Stem(std::string_view name) {
  return name.substr(0, name.size() - internal::NameExtension(name).size());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only: the bytes of a multi-byte character count as boundaries, so an episode mark directly
// after a Chinese title is still found.
bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// The white space of the name patterns: blank, tab, newline, form feed, return.
bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The callers pass runs of one to four digits, which fit an int.
int DigitsValue(std::string_view digits) { return vesk::ParseDigits<int>(digits).value_or(0); }

// The index may equal the length, in which case the run is 0.
size_t DigitRun(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && IsDigit(s[j])) ++j;
  return j - i;
}

// Byte offsets into the searched text, with the end exclusive. For a year, the range takes in the
// delimiters on both sides and the second number stays 0.
struct Match {
  size_t begin;
  size_t end;
  int first;
  int second;
};

// The leftmost "\bS(\d{1,2})E(\d{1,3})\b", any letter case. The digit runs are
// bounded by non-digits, so greedy matching never needs to back off.
std::optional<Match> FindEpisodeMark(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 'S' && s[i] != 's') continue;
    // The word boundary: "ShowS01E02" has no mark, and neither has "Show_S01E02", since the
    // underscore is a word character.
    if (i > 0 && IsWordChar(s[i - 1])) continue;
    size_t season = DigitRun(s, i + 1);
    // The whole run is measured first, so "S123E01" is refused instead of being read as season 12.
    if (season < 1 || season > 2) continue;
    size_t e = i + 1 + season;
    if (e >= s.size() || (s[e] != 'E' && s[e] != 'e')) continue;
    size_t episode = DigitRun(s, e + 1);
    if (episode < 1 || episode > 3) continue;
    size_t end = e + 1 + episode;
    if (end < s.size() && IsWordChar(s[end])) continue;
    return Match{i, end, DigitsValue(s.substr(i + 1, season)), DigitsValue(s.substr(e + 1, episode))};
  }
  return std::nullopt;
}

// The leftmost "[(\[.\s]((?:19|20)\d{2})(?:[)\].\s]|$)"; the match begins at the
// delimiter in front of the year.
std::optional<Match> FindYear(std::string_view s) {
  // The bound leaves four characters after the delimiter. A year at the very start has no
  // delimiter, so "2012.mkv" keeps 2012 as its title.
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    char d = s[i];
    if (d != '(' && d != '[' && d != '.' && !IsPatternSpace(d)) continue;
    std::string_view y = s.substr(i + 1, 4);
    if (!(y.starts_with("19") || y.starts_with("20")) || !IsDigit(y[2]) || !IsDigit(y[3])) continue;
    size_t after = i + 5;
    // The end of the text closes a year too. Otherwise the fifth character must be a delimiter,
    // which refuses "Film.19999".
    if (after < s.size()) {
      char c = s[after];
      if (c != ')' && c != ']' && c != '.' && !IsPatternSpace(c)) continue;
      ++after;
    }
    return Match{i, after, DigitsValue(y), 0};
  }
  return std::nullopt;
}

// Rows with fewer than eight words are padded with empty views, which the lookup has to skip.
struct LanguageRow {
  std::string_view code;
  std::array<std::string_view, 8> words;
};
constexpr LanguageRow kLanguages[] = {
    {"chi", {"chi", "chs", "cht", "zho", "zh", "cn", "sc", "tc"}},
    {"deu", {"deu", "ger", "de"}},
    {"eng", {"eng", "en"}},
    {"spa", {"spa", "es"}},
    {"fra", {"fra", "fre", "fr"}},
    {"jpn", {"jpn", "ja", "jp"}},
    {"kor", {"kor", "ko"}},
};

// The result views a literal in the table, so it outlives the word passed in; it is empty when no
// row has the word.
std::string_view LanguageOf(std::string_view word) {
  for (const auto& row : kLanguages)
    for (std::string_view w : row.words)
      if (!w.empty() && w == word) return row.code;
  return {};
}

bool IsTagSeparator(char c) { return c == '.' || c == '_' || c == '-' || c == ' '; }

}  // namespace

std::vector<std::string> VideoExtensions() { return {kVideoExtensions.begin(), kVideoExtensions.end()}; }

bool IsVideoFile(std::string_view name) {
  std::string ext = LowerExt(name);
  // The size test comes first because substr(1) throws on an empty string, which is what a name
  // without an extension gives.
  return ext.size() > 1 && InSet(kVideoExtensions, std::string_view(ext).substr(1));
}
bool IsSubtitleFile(std::string_view name) { return InSet(kSubtitleExtensions, LowerExt(name)); }
bool IsImageFile(std::string_view name) { return InSet(kImageExtensions, LowerExt(name)); }

namespace internal {

std::string_view NameExtension(std::string_view name) {
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '/') return {};
    if (name[i] == '.') return name.substr(i);
  }
  return {};
}

std::string LowerStem(std::string_view name) {
  // Not ASCII only: "ÉLAN.fr.srt" belongs to "Élan.mkv" as "MOVIE.fr.srt" does
  // to "Movie.mkv". A byte that is not UTF-8 (a name in a legacy code page) is
  // kept as it is, not folded into a replacement character: "Caf\xe8.srt" must
  // not belong to "Caf\xe9.mkv".
  std::string_view stem = Stem(name);
  std::string out;
  out.reserve(stem.size());
  size_t run = 0;  // Start of the well-formed text not yet lower-cased.
  for (size_t i = 0; i < stem.size();) {
    int width = 1;
    if (vesk::DecodeUTF8(stem, i, &width) < 0) {
      // Lower-case the text gathered so far, then copy the stray byte untouched and start a new
      // run behind it. "CAF\xe9" becomes "caf" followed by the same byte.
      out += vesk::ToLower(stem.substr(run, i - run));
      out.push_back(stem[i]);
      run = i + 1;
    }
    i += static_cast<size_t>(width);
  }
  out += vesk::ToLower(stem.substr(run));
  return out;
}

// The two system names are compared with their case, so "$recycle.bin" is not hidden.
bool isHiddenName(std::string_view name) {
  return name.empty() || name[0] == '.' || name[0] == '@' || name == "$RECYCLE.BIN" ||
         name == "System Volume Information";
}

std::string cleanTitleText(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  // By character: a no-break or ideographic space between two words is a blank
  // like any other, and the bytes of other characters are never split.
  for (size_t i = 0; i < text.size();) {
    int width = 1;
    int cp = vesk::DecodeUTF8(text, i, &width);
    std::string_view ch = text.substr(i, static_cast<size_t>(width));
    i += static_cast<size_t>(width);
    if (cp == '.' || cp == '_' || vesk::IsSpaceRune(cp)) {
      // The blank is held back until a kept character follows, which trims both ends and folds
      // runs: "a__b  c" gives "a b c".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(ch);
  }
  return out;
}

ParsedMediaName parseMediaFilename(std::string_view name) {
  std::string_view base = Stem(name);
  ParsedMediaName p;
  // The uncleaned stem is the fallback when neither branch below finds a better title:
  // "(1999).mkv" stays "(1999)".
  p.Title = std::string(base);
  // The episode mark goes before the year, so "Show S02E03 1999" is an episode titled "1999" with
  // no year set.
  if (auto m = FindEpisodeMark(base)) {
    p.IsEpisode = true;
    p.Season = m->first;
    p.Episode = m->second;
    p.SeriesName = cleanTitleText(base.substr(0, m->begin));
    std::string after = cleanTitleText(base.substr(m->end));
    if (!after.empty()) {
      p.Title = std::move(after);
    } else if (!p.SeriesName.empty()) {
      p.Title = p.SeriesName;
    }
    return p;
  }
  // The leftmost year wins, and the title ends in front of it: "Blade.Runner.2049.2017" gives
  // "Blade Runner" and 2049.
  if (auto m = FindYear(base)) {
    p.Year = m->first;
    std::string before = cleanTitleText(base.substr(0, m->begin));
    if (!before.empty()) p.Title = std::move(before);
    return p;
  }
  p.Title = cleanTitleText(base);
  return p;
}

std::pair<std::string, std::string> parseSubTag(std::string_view tag, std::string_view ext) {
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string label = vesk::ToUpper(ext);
  if (tag.empty()) return {"und", label};
  // Every letter, and a byte that is not UTF-8 becomes the replacement
  // character: the first word may become the language, which is text.
  std::string lower = vesk::ToLower(tag);
  std::string_view rest = lower;
  std::string first_word;
  std::string code;
  while (!rest.empty()) {
    size_t i = 0;
    while (i < rest.size() && !IsTagSeparator(rest[i])) ++i;
    std::string_view word = rest.substr(0, i);
    rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
    if (word.empty()) continue;
    if (first_word.empty()) first_word = std::string(word);
    // A later known word replaces an earlier one, so "en.chi" is "chi" and "part2.de" is "deu".
    if (std::string_view hit = LanguageOf(word); !hit.empty()) code = std::string(hit);
  }
  if (code.empty()) code = first_word;
  return {code, vesk::ToUpper(tag) + " \u00b7 " + label};
}

std::vector<matchedSub> matchSidecarSubtitles(const filesource::Entry& video,
                                              const std::vector<filesource::Entry>& listing) {
  std::string base = LowerStem(video.Name);
  std::vector<matchedSub> out;
  for (const filesource::Entry& e : listing) {
    if (e.IsDir || !IsSubtitleFile(e.Name)) continue;
    std::string ext = LowerExt(e.Name);
    std::string stem = LowerStem(e.Name);
    if (stem != base) {
      // A stem that differs from the base but starts with it is longer, so the character read next
      // exists. It must be a dot or underscore: "Movies.srt" and "Movie-en.srt" are refused.
      if (!stem.starts_with(base) || stem.size() == base.size()) continue;
      char next = stem[base.size()];
      if (next != '.' && next != '_') continue;
    }
    // Views the local stem and is used up within this iteration. For "movie.en" it becomes "en";
    // for an exact match it is empty, which gives "und".
    std::string_view tag = std::string_view(stem).substr(base.size());
    while (!tag.empty() && IsTagSeparator(tag.front())) tag.remove_prefix(1);
    auto [language, title] = parseSubTag(tag, ext);
    out.push_back(matchedSub{e, ext.substr(1), std::move(language), std::move(title)});
  }
  return out;
}

FolderArtwork findFolderArtwork(const std::vector<filesource::Entry>& listing, std::string_view video_name) {
  // Stays unset when the folder's own artwork is asked for, which shuts the two video branches
  // below.
  std::optional<std::string> base;
  if (!video_name.empty()) base = LowerStem(video_name);
  FolderArtwork art;
  for (const filesource::Entry& e : listing) {
    if (e.IsDir || !IsImageFile(e.Name)) continue;
    std::string stem = LowerStem(e.Name);
    // Pictures named after the video overwrite what was found, while the general names further
    // down just fill an empty slot. The video's own picture therefore wins in either listing
    // order; among general names the first listed wins.
    if (base && (stem == *base || stem == *base + "-poster")) {
      art.Poster = e.Path;
    } else if (base && (stem == *base + "-fanart" || stem == *base + "-backdrop")) {
      art.Backdrop = e.Path;
    } else if (art.Poster.empty() && (stem == "poster" || stem == "folder" || stem == "cover")) {
      art.Poster = e.Path;
    } else if (art.Backdrop.empty() && (stem == "fanart" || stem == "backdrop")) {
      art.Backdrop = e.Path;
    }
  }
  return art;
}

}  // namespace internal
}  // namespace orvan::filesource
