// The JSON records of Plex Media Server replies. Every reply is one envelope
// around a container; the metadata records are mapped into the shared item model
// by MapPlexItem (mapping.h). Keys a record does not name are ignored and absent
// keys leave a field empty or zero, so one record type serves every route.
#ifndef APP_INTERNAL_PLEX_RECORDS_H_
#define APP_INTERNAL_PLEX_RECORDS_H_

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/base/json_fields.h"

namespace orvan::plex {

// One entry of the people and genre lists in plexMetadata. JsonFields pairs each JSON key with a
// pointer to the member that receives it, and vesk::json::FromText fills the record through that
// table. A new member needs its own Field entry as well: without one the code still compiles and
// the member keeps its default. The key strings must match the server's spelling, while member
// names can differ from them.
struct plexTag {
  int64_t ID = 0;
  std::string Tag;
  // The character an actor plays, so it matters for entries of the Role list, where Tag holds the
  // actor's name.
  std::string Role;
  std::string Thumb;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("id", &plexTag::ID), Field("tag", &plexTag::Tag), Field("role", &plexTag::Role),
                      Field("thumb", &plexTag::Thumb)};
  }
};

// A chapter covers the span from StartTimeOffset to EndTimeOffset, counted from the start of the
// item. Both read 0 when the keys are absent, so a chapter whose end is not above its start
// carries no usable span.
struct plexChapter {
  int64_t ID = 0;
  std::string Tag;
  int64_t StartTimeOffset = 0;  // ms
  int64_t EndTimeOffset = 0;    // ms
  std::string Thumb;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexChapter;
    return std::tuple{Field("id", &S::ID), Field("tag", &S::Tag), Field("startTimeOffset", &S::StartTimeOffset),
                      Field("endTimeOffset", &S::EndTimeOffset), Field("thumb", &S::Thumb)};
  }
};

// A marked span of the playing time, such as an intro or the credits; Type says which. It has the
// same offsets as a chapter but is told apart by Type, not by a title.
struct plexMarker {
  int64_t ID = 0;
  std::string Type;
  int64_t StartTimeOffset = 0;  // ms
  int64_t EndTimeOffset = 0;    // ms
  // Stays false when the key is absent, so false means "not stated to be final" as well as "not
  // final".
  bool Final = false;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexMarker;
    return std::tuple{Field("id", &S::ID), Field("type", &S::Type), Field("startTimeOffset", &S::StartTimeOffset),
                      Field("endTimeOffset", &S::EndTimeOffset), Field("final", &S::Final)};
  }
};

// One video, audio or subtitle track of a part. A single record covers the three kinds, so most
// members mean something for some kinds only: Width and Height for video, Channels for audio,
// Forced for subtitles. StreamType has to be looked at before the others are trusted.
struct plexStream {
  int64_t ID = 0;
  // 0 is what an absent key leaves, and it is none of the three kinds.
  int64_t StreamType = 0;  // 1 video, 2 audio, 3 subtitle
  bool Default = false;
  bool Forced = false;
  std::string Codec;
  std::string Profile;
  // Position of the track inside the media file, unlike ID, which is the server's own number for
  // it. An absent index also reads 0, the number of a file's first track, so 0 alone does not
  // prove that the track is embedded; a sidecar subtitle shows itself by a filled Key.
  int64_t Index = 0;
  int64_t Bitrate = 0;  // kbit/s
  std::string Language;
  std::string LanguageCode;
  std::string LanguageTag;
  std::string DisplayTitle;
  // Read from "extendedDisplayTitle"; member and key differ here, so a search for the JSON name
  // finds only the Field entry.
  std::string ExtendedDisplay;
  std::string Title;
  int64_t Channels = 0;
  std::string AudioChannelLayout;
  int64_t Width = 0;
  int64_t Height = 0;
  // Transfer function as text, for example smpte2084 for PQ or arib-std-b67 for HLG. Empty means
  // unknown, not SDR.
  std::string ColorTrc;
  bool DOVIPresent = false;
  std::string Key;  // download path of a sidecar subtitle
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexStream;
    return std::tuple{Field("id", &S::ID),
                      Field("streamType", &S::StreamType),
                      Field("default", &S::Default),
                      Field("forced", &S::Forced),
                      Field("codec", &S::Codec),
                      Field("profile", &S::Profile),
                      Field("index", &S::Index),
                      Field("bitrate", &S::Bitrate),
                      Field("language", &S::Language),
                      Field("languageCode", &S::LanguageCode),
                      Field("languageTag", &S::LanguageTag),
                      Field("displayTitle", &S::DisplayTitle),
                      Field("extendedDisplayTitle", &S::ExtendedDisplay),
                      Field("title", &S::Title),
                      Field("channels", &S::Channels),
                      Field("audioChannelLayout", &S::AudioChannelLayout),
                      Field("width", &S::Width),
                      Field("height", &S::Height),
                      Field("colorTrc", &S::ColorTrc),
                      Field("DOVIPresent", &S::DOVIPresent),
                      Field("key", &S::Key)};
  }
};

// One file of a media version, with the tracks found in it. Key is what a client requests from the
// server; File is the path on the server's own disk and cannot be opened from here.
struct plexPart {
  int64_t ID = 0;
  std::string Key;  // download path on the server
  int64_t Duration = 0;  // ms
  std::string File;
  int64_t Size = 0;
  std::string Container;
  // The tracks of this file. Empty when the reply leaves them out, so an empty list does not mean
  // a file without tracks.
  std::vector<plexStream> Stream;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexPart;
    return std::tuple{Field("id", &S::ID),       Field("key", &S::Key),   Field("duration", &S::Duration),
                      Field("file", &S::File),   Field("size", &S::Size), Field("container", &S::Container),
                      Field("Stream", &S::Stream)};
  }
};

// One version of an item, for instance a 4K and a 1080p copy of the same film as two entries. The
// nesting runs plexMetadata, Media, Part, Stream, and each level is a vector that may be empty, so
// check before taking the first element.
struct plexMedia {
  int64_t ID = 0;
  int64_t Duration = 0;  // ms
  int64_t Bitrate = 0;   // kbit/s
  int64_t Width = 0;
  int64_t Height = 0;
  std::string Container;
  std::string VideoCodec;
  std::string AudioCodec;
  int64_t AudioChannels = 0;
  // More than one entry when a version is split over several files; Duration above is for the
  // version, the one in plexPart for the single file.
  std::vector<plexPart> Part;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexMedia;
    return std::tuple{Field("id", &S::ID),
                      Field("duration", &S::Duration),
                      Field("bitrate", &S::Bitrate),
                      Field("width", &S::Width),
                      Field("height", &S::Height),
                      Field("container", &S::Container),
                      Field("videoCodec", &S::VideoCodec),
                      Field("audioCodec", &S::AudioCodec),
                      Field("audioChannels", &S::AudioChannels),
                      Field("Part", &S::Part)};
  }
};

// An item of any kind: film, show, season, episode and so on, told apart by Type. The Parent and
// Grandparent members describe the levels above it, so for an episode they are the season and the
// show. Values arrive as the server sent them, without range checks: a negative offset or a huge
// duration reaches mapPlexItem unchanged, and that function has to cope with it.
struct plexMetadata {
  std::string RatingKey;
  std::string Key;
  int64_t LibrarySectionID = 0;
  std::string ParentRatingKey;
  std::string GrandparentRatingKey;
  std::string Type;
  std::string Title;
  std::string OriginalTitle;
  std::string ParentTitle;
  std::string GrandparentTitle;
  std::string Summary;
  std::string Tagline;
  std::string ContentRating;
  std::string Studio;
  int64_t Year = 0;
  // For an episode this is its number and ParentIndex the season's: season 2, episode 5 gives
  // Index 5 and ParentIndex 2. Season 0 holds the specials, so a ParentIndex of 0 is ambiguous
  // with an absent key.
  int64_t Index = 0;
  int64_t ParentIndex = 0;
  // An item without a rating and one rated 0 look the same in these three members.
  double Rating = 0;
  double AudienceRating = 0;
  double UserRating = 0;
  int64_t ViewCount = 0;
  // Resume position. With Duration 2400000, a ViewOffset of 600000 is 25 percent played; Duration
  // may be 0, so test it before dividing.
  int64_t ViewOffset = 0;  // ms
  int64_t Duration = 0;    // ms
  std::string OriginallyAvailableAt;
  // Unix time in seconds, unlike the millisecond members above.
  int64_t AddedAt = 0;
  std::string Thumb;
  std::string Art;
  std::string ParentThumb;
  std::string GrandparentThumb;
  std::string GrandparentArt;
  // Number of episodes below a show or season, and ViewedLeafCount how many of them were watched:
  // 10 and 7 leave 3 unwatched.
  int64_t LeafCount = 0;
  int64_t ViewedLeafCount = 0;
  std::vector<plexMedia> Media;
  std::vector<plexTag> Genre;
  std::vector<plexTag> Director;
  std::vector<plexTag> Writer;
  std::vector<plexTag> Role;
  std::vector<plexChapter> Chapter;
  std::vector<plexMarker> Marker;
  // Single values have keys that begin in lower case and nested lists keys that begin with a
  // capital, as the server writes them.
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexMetadata;
    // Rating keys are texts but some servers write them as numbers.
    return std::tuple{Field("ratingKey", &S::RatingKey, kFlexibleId),
                      Field("key", &S::Key),
                      Field("librarySectionID", &S::LibrarySectionID),
                      Field("parentRatingKey", &S::ParentRatingKey, kFlexibleId),
                      Field("grandparentRatingKey", &S::GrandparentRatingKey, kFlexibleId),
                      Field("type", &S::Type),
                      Field("title", &S::Title),
                      Field("originalTitle", &S::OriginalTitle),
                      Field("parentTitle", &S::ParentTitle),
                      Field("grandparentTitle", &S::GrandparentTitle),
                      Field("summary", &S::Summary),
                      Field("tagline", &S::Tagline),
                      Field("contentRating", &S::ContentRating),
                      Field("studio", &S::Studio),
                      Field("year", &S::Year),
                      Field("index", &S::Index),
                      Field("parentIndex", &S::ParentIndex),
                      Field("rating", &S::Rating),
                      Field("audienceRating", &S::AudienceRating),
                      Field("userRating", &S::UserRating),
                      Field("viewCount", &S::ViewCount),
                      Field("viewOffset", &S::ViewOffset),
                      Field("duration", &S::Duration),
                      Field("originallyAvailableAt", &S::OriginallyAvailableAt),
                      Field("addedAt", &S::AddedAt),
                      Field("thumb", &S::Thumb),
                      Field("art", &S::Art),
                      Field("parentThumb", &S::ParentThumb),
                      Field("grandparentThumb", &S::GrandparentThumb),
                      Field("grandparentArt", &S::GrandparentArt),
                      Field("leafCount", &S::LeafCount),
                      Field("viewedLeafCount", &S::ViewedLeafCount),
                      Field("Media", &S::Media),
                      Field("Genre", &S::Genre),
                      Field("Director", &S::Director),
                      Field("Writer", &S::Writer),
                      Field("Role", &S::Role),
                      Field("Chapter", &S::Chapter),
                      Field("Marker", &S::Marker)};
  }
};

// A non-playable entry, such as a library section.
struct plexDirectory {
  std::string Key;
  std::string Title;
  std::string Type;
  std::string Thumb;
  std::string Art;
  std::string UUID;
  std::string FastKey;
  std::string RatingKey;
  int64_t UpdatedAt = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexDirectory;
    // Key takes kFlexibleId here but not in plexMetadata: a section's key can be a bare id, so a
    // numeric 3 is read as the text "3".
    return std::tuple{Field("key", &S::Key, kFlexibleId), Field("title", &S::Title), Field("type", &S::Type),
                      Field("thumb", &S::Thumb),          Field("art", &S::Art),     Field("uuid", &S::UUID),
                      Field("fastKey", &S::FastKey),      Field("ratingKey", &S::RatingKey, kFlexibleId),
                      Field("updatedAt", &S::UpdatedAt)};
  }
};

// A titled row of items. Its entries are the same record as in a plain listing, so they go through
// the same mapPlexItem.
struct plexHub {
  std::string HubIdentifier;
  std::string Type;
  std::string Title;
  std::vector<plexMetadata> Metadata;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexHub;
    return std::tuple{Field("hubIdentifier", &S::HubIdentifier), Field("type", &S::Type), Field("title", &S::Title),
                      Field("Metadata", &S::Metadata)};
  }
};

// The body of a reply. A route fills only the lists and values it deals with, and the rest stay
// empty.
struct plexContainer {
  // Number of entries in this reply, while TotalSize counts the whole list when it is paged: a
  // page of 50 out of 1200 gives 50 and 1200. A TotalSize of 0 can also mean that the key was
  // absent.
  int64_t Size = 0;
  int64_t TotalSize = 0;
  std::string MachineIdentifier;
  std::string FriendlyName;
  std::string Version;
  std::vector<plexDirectory> Directory;
  std::vector<plexMetadata> Metadata;
  std::vector<plexHub> Hub;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexContainer;
    return std::tuple{Field("size", &S::Size),
                      Field("totalSize", &S::TotalSize),
                      Field("machineIdentifier", &S::MachineIdentifier),
                      Field("friendlyName", &S::FriendlyName),
                      Field("version", &S::Version),
                      Field("Directory", &S::Directory),
                      Field("Metadata", &S::Metadata),
                      Field("Hub", &S::Hub)};
  }
};

// The type to hand to FromText for a server reply. An object without "MediaContainer" leaves the
// container at its defaults, so a successful decode alone does not prove that the reply held
// anything.
struct plexEnvelope {
  plexContainer MediaContainer;
  static constexpr auto JsonFields() {
    return std::tuple{vesk::json::Field("MediaContainer", &plexEnvelope::MediaContainer)};
  }
};

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_RECORDS_H_
