/*
 * Turns one parsed Plex record into one item in a single pass: plain fields first, then media
 * parts with their streams, then chapters. The rvalue overload of mapPlexItem does the work and
 * empties the record's texts as it goes; the const overload hands it a private copy. A moved text
 * is spent after its first use, so a test or copy of it has to come before the move, while numbers
 * stay readable throughout.
 */
#include "app/internal/plex/mapping.h"

#include <limits>

#include <fmt/format.h>

#include "framework/base/str_util.h"

namespace orvan::plex {

namespace {

bool HasText(std::string_view s) { return !vesk::TrimSpace(s).empty(); }

// The first of the texts that holds more than white space, untrimmed.
std::string* FirstText(std::initializer_list<std::string*> texts) {
  for (std::string* t : texts) {
    if (HasText(*t)) return t;
  }
  return nullptr;
}
// Empties only the winning text; the others keep theirs. With no candidate holding text the result
// is an empty string.
std::string TakeFirstText(std::initializer_list<std::string*> texts) {
  std::string* t = FirstText(texts);
  return t ? std::move(*t) : std::string();
}

// The last "/"-separated element of a server file path; backslashes are not
// separators, so a Windows path stays whole.
std::string BaseNameSlash(std::string_view file) {
  // Trailing slashes are dropped down to a last one, so "/x/dir//" becomes "dir" while "//"
  // becomes "/" rather than an empty name.
  if (file.empty()) return ".";
  while (file.size() > 1 && file.back() == '/') file.remove_suffix(1);
  if (file == "/") return "/";
  size_t slash = file.rfind('/');
  return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

// The Dolby Vision flag is tested first because such a stream can also carry the smpte2084
// transfer; in the other order it would be reported as HDR10. For SDR, VideoRangeType is left
// untouched.
void SetDynamicRange(const plexStream& s, emby::MediaStream& out) {
  if (s.DOVIPresent) {
    out.VideoRange = "HDR";
    out.VideoRangeType = "DOVI";
  } else if (vesk::EqualFoldAscii(s.ColorTrc, "smpte2084")) {
    out.VideoRange = "HDR";
    out.VideoRangeType = "HDR10";
  } else if (vesk::EqualFoldAscii(s.ColorTrc, "arib-std-b67")) {
    out.VideoRange = "HDR";
    out.VideoRangeType = "HLG";
  } else {
    out.VideoRange = "SDR";
  }
}

// Moves the texts out of |s|; texts used twice are copied first.
emby::MediaStream MapStream(plexStream& s) {
  emby::MediaStream out;
  out.Type = s.StreamType == 1 ? "Video" : s.StreamType == 2 ? "Audio" : "Subtitle";
  out.Index = s.ID;
  out.Codec = std::move(s.Codec);
  out.Profile = std::move(s.Profile);
  // Language and Title are copied because the two fallback picks below may move them out. With
  // code " ", tag "en" and language "English", Language becomes "en" and DisplayLanguage stays
  // "English".
  out.DisplayLanguage = s.Language;
  out.Title = s.Title;
  out.Language = TakeFirstText({&s.LanguageCode, &s.LanguageTag, &s.Language});
  out.DisplayTitle = TakeFirstText({&s.ExtendedDisplay, &s.DisplayTitle, &s.Title});
  out.IsDefault = s.Default;
  out.IsForced = s.Forced;
  // Has to be read before the next line takes Key away.
  out.IsExternal = !s.Key.empty();
  out.DeliveryUrl = std::move(s.Key);
  out.Width = s.Width;
  out.Height = s.Height;
  out.BitRate = KbpsToBps(s.Bitrate);
  out.Channels = s.Channels;
  out.ChannelLayout = std::move(s.AudioChannelLayout);
  SetDynamicRange(s, out);
  return out;
}

void AddPeople(std::vector<plexTag>& tags, const char* type, bool with_role, emby::BaseItem& item) {
  for (auto& t : tags) {
    emby::Person p;
    p.ID = fmt::format("{}", t.ID);
    p.Name = std::move(t.Tag);
    p.PrimaryImageTag = std::move(t.Thumb);
    p.Type = type;
    if (with_role) p.Role = std::move(t.Role);
    item.People.push_back(std::move(p));
  }
}

}  // namespace

int64_t MulSat(int64_t v, int64_t k) {
  int64_t out;
  if (__builtin_mul_overflow(v, k, &out)) {
    // An overflowing product has no zero factor, so differing signs mean it lies below the range
    // and equal signs above it.
    return (v < 0) != (k < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// The returned view points at a string literal, so it outlives both the argument and the lowered
// copy.
std::string_view plexItemType(std::string_view plex_type) {
  std::string t = vesk::AsciiLower(plex_type);
  if (t == "movie") return "Movie";
  if (t == "show") return "Series";
  if (t == "season") return "Season";
  if (t == "episode") return "Episode";
  if (t == "collection") return "BoxSet";
  return "Video";
}

// The explicit copy selects the moving overload; passing |m| itself would call this function again
// without end.
emby::BaseItem mapPlexItem(const plexMetadata& m) { return mapPlexItem(plexMetadata(m)); }

emby::BaseItem mapPlexItem(plexMetadata&& m) {
  emby::BaseItem item;
  item.ID = std::move(m.RatingKey);
  item.Name = std::move(m.Title);
  item.OriginalTitle = std::move(m.OriginalTitle);
  item.Type = plexItemType(m.Type);
  item.Overview = std::move(m.Summary);
  if (HasText(m.Tagline)) item.Taglines = {std::move(m.Tagline)};
  item.ProductionYear = m.Year;
  item.PremiereDate = std::move(m.OriginallyAvailableAt);
  item.OfficialRating = std::move(m.ContentRating);
  item.CommunityRating = m.AudienceRating > 0 ? m.AudienceRating : m.Rating;
  item.RunTimeTicks = MsToTicks(m.Duration);
  item.Genres.reserve(m.Genre.size());
  for (auto& g : m.Genre) {
    if (!g.Tag.empty()) item.Genres.push_back(std::move(g.Tag));
  }
  if (!m.Studio.empty()) item.Studios = {emby::NameIDPair{"", std::move(m.Studio)}};
  item.People.reserve(m.Director.size() + m.Writer.size() + m.Role.size());
  AddPeople(m.Director, "Director", false, item);
  AddPeople(m.Writer, "Writer", false, item);
  AddPeople(m.Role, "Actor", true, item);
  if (!m.Thumb.empty()) item.ImageTags.emplace("Primary", std::move(m.Thumb));
  if (!m.Art.empty()) {
    item.BackdropImageTags = {std::move(m.Art)};
  } else if (!m.GrandparentArt.empty()) {
    item.BackdropImageTags = {std::move(m.GrandparentArt)};
  }
  item.SeriesID = std::move(m.GrandparentRatingKey);
  item.SeriesName = std::move(m.GrandparentTitle);
  item.SeriesPrimaryImageTag = std::move(m.GrandparentThumb);
  item.SeasonID = std::move(m.ParentRatingKey);
  item.SeasonName = std::move(m.ParentTitle);
  item.ParentIndexNumber = m.ParentIndex;
  item.IndexNumber = m.Index;

  emby::UserData& ud = item.UserData;
  ud.PlaybackPositionTicks = MsToTicks(m.ViewOffset);
  ud.PlayCount = m.ViewCount;
  ud.Played = m.ViewCount > 0;
  // A zero duration would divide by zero, and a negative offset would give a negative share.
  // 600000 of 2400000 ms gives 25.
  if (m.ViewOffset >= 1 && m.Duration >= 1) {
    ud.PlayedPercentage = static_cast<double>(m.ViewOffset) / static_cast<double>(m.Duration) * 100.0;
  }
  // A hugely negative viewed count from the server would overflow the difference.
  if (m.ViewedLeafCount < m.LeafCount &&
      __builtin_sub_overflow(m.LeafCount, m.ViewedLeafCount, &ud.UnplayedItemCount)) {
    // In the ordinary case the condition itself has already stored the difference: 10 leaves with
    // 4 viewed leave 6. With 12 viewed the subtraction is never run and the count keeps its
    // default.
    ud.UnplayedItemCount = std::numeric_limits<int64_t>::max();
  }

  for (size_t mi = 0; mi < m.Media.size(); ++mi) {
    plexMedia& media = m.Media[mi];
    for (size_t pi = 0; pi < media.Part.size(); ++pi) {
      plexPart& part = media.Part[pi];
      emby::MediaSource src;
      // The first two numbers are positions in Media and Part, so skipping or reordering entries
      // here would change the ids.
      src.ID = fmt::format("{}:{}:{}", mi, pi, part.ID);
      src.Name = BaseNameSlash(part.File);
      src.Path = std::move(part.File);
      src.Container = HasText(part.Container) ? part.Container : HasText(media.Container) ? media.Container : "";
      src.Size = part.Size;
      src.Bitrate = KbpsToBps(media.Bitrate);
      // The most specific positive duration wins: part, then media, then item. If none is
      // positive, RunTimeTicks keeps its default.
      for (int64_t d : {part.Duration, media.Duration, m.Duration}) {
        if (d >= 1) {
          src.RunTimeTicks = MsToTicks(d);
          break;
        }
      }
      src.SupportsDirectPlay = src.SupportsDirectStream = src.SupportsTranscoding = true;
      src.DirectStreamUrl = std::move(part.Key);
      src.MediaStreams.reserve(part.Stream.size());
      for (auto& s : part.Stream) {
        // MapStream labels whatever is not 1 or 2 a subtitle, so other stream types have to be
        // kept out here.
        if (s.StreamType >= 1 && s.StreamType <= 3) src.MediaStreams.push_back(MapStream(s));
      }
      item.MediaSources.push_back(std::move(src));
    }
  }
  item.Chapters.reserve(m.Chapter.size());
  for (auto& c : m.Chapter) {
    emby::Chapter ch;
    ch.StartPositionTicks = MsToTicks(c.StartTimeOffset);
    ch.Name = std::move(c.Tag);
    ch.ImageTag = std::move(c.Thumb);
    item.Chapters.push_back(std::move(ch));
  }
  return item;
}

}  // namespace orvan::plex
