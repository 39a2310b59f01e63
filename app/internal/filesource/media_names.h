// What a file share's names say: which files are videos, subtitles and images,
// which entries are hidden, the title, year, season and episode of a name, the
// subtitle files beside a video and the artwork of a video or folder.
//
// THREAD-SAFETY: pure functions over shared read-only tables.
#ifndef APP_INTERNAL_FILESOURCE_MEDIA_NAMES_H_
#define APP_INTERNAL_FILESOURCE_MEDIA_NAMES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/internal/filesource/remote_fs.h"

namespace orvan::filesource {

// The twenty video extensions, lower case, without dots; a fresh copy each call.
std::vector<std::string> VideoExtensions();

bool IsVideoFile(std::string_view name);
bool IsSubtitleFile(std::string_view name);
bool IsImageFile(std::string_view name);

namespace internal {

struct ParsedMediaName {
  std::string Title;
  int Year = 0;
  int Season = 0;
  int Episode = 0;
  bool IsEpisode = false;
  std::string SeriesName;
  friend bool operator==(const ParsedMediaName&, const ParsedMediaName&) = default;
};

struct matchedSub {
  filesource::Entry Entry;
  std::string Codec;     // "srt", "ass", ...
  std::string Language;  // "eng", the tag's first word, or "und".
  std::string Title;     // "EN · SRT".
};

struct FolderArtwork {
  std::string Poster;    // Share path, or empty.
  std::string Backdrop;  // Share path, or empty.
  friend bool operator==(const FolderArtwork&, const FolderArtwork&) = default;
};

// The extension from the last dot, dot included, when no "/" follows it.
std::string_view NameExtension(std::string_view name);
// The name without its extension, every letter lower-cased: what sidecar and
// artwork matching compare.
std::string LowerStem(std::string_view name);
bool isHiddenName(std::string_view name);
// Dots and underscores become blanks; blank runs become one blank; trimmed.
std::string cleanTitleText(std::string_view text);
ParsedMediaName parseMediaFilename(std::string_view name);
std::vector<matchedSub> matchSidecarSubtitles(const filesource::Entry& video, const std::vector<filesource::Entry>& listing);
// |tag| lower case, never starting with a separator; |ext| with its dot.
std::pair<std::string, std::string> parseSubTag(std::string_view tag, std::string_view ext);
// |video_name| empty: the folder's own artwork.
FolderArtwork findFolderArtwork(const std::vector<filesource::Entry>& listing, std::string_view video_name);

}  // namespace internal
}  // namespace orvan::filesource

#endif  // APP_INTERNAL_FILESOURCE_MEDIA_NAMES_H_
