// The item model shared by every media source: libraries, items, media sources,
// streams, chapters, people and playback records.
//
// Records keep the field names and JSON keys of the Emby/Jellyfin REST API, so the
// Emby/Jellyfin client decodes replies straight into them (vesk::json field lists:
// keys read in any case, unknown keys ignored, missing keys leave zero values);
// the Plex and file-source backends build the same records from their own data.
// Every position and duration here is a signed 64-bit count of 100-ns ticks
// (kTicksPerSecond a second); sources counting milliseconds multiply by 10,000.
//
// Records are plain values: every backend call returns new ones, owned by the
// caller and not shared between tasks once returned.
#ifndef APP_INTERNAL_EMBY_TYPES_H_
#define APP_INTERNAL_EMBY_TYPES_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace orvan::emby {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMillisecond = 10'000;

// A studio or other named reference. "Id" is a flexible id: servers send it as a
// string, a number or null.
struct NameIDPair {
  std::string ID;
  std::string Name;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Id", &NameIDPair::ID, kFlexibleId), Field("Name", &NameIDPair::Name)};
  }
};

// A cast or crew entry; "Id" is a flexible id.
struct Person {
  std::string ID;
  std::string Name;
  std::string Role;
  std::string Type;
  std::string PrimaryImageTag;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Id", &Person::ID, kFlexibleId), Field("Name", &Person::Name),
                      Field("Role", &Person::Role), Field("Type", &Person::Type),
                      Field("PrimaryImageTag", &Person::PrimaryImageTag)};
  }
};

// The signed-in user's state of one item.
struct UserData {
  int64_t PlaybackPositionTicks = 0;
  int64_t PlayCount = 0;
  bool IsFavorite = false;
  bool Played = false;
  double PlayedPercentage = 0;
  int64_t UnplayedItemCount = 0;
  std::string LastPlayedDate;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("PlaybackPositionTicks", &UserData::PlaybackPositionTicks),
                      Field("PlayCount", &UserData::PlayCount),
                      Field("IsFavorite", &UserData::IsFavorite),
                      Field("Played", &UserData::Played),
                      Field("PlayedPercentage", &UserData::PlayedPercentage),
                      Field("UnplayedItemCount", &UserData::UnplayedItemCount),
                      Field("LastPlayedDate", &UserData::LastPlayedDate, kOmitEmpty)};
  }
};

// One video, audio or subtitle stream of a media source.
struct MediaStream {
  std::string Codec;
  std::string Profile;
  std::string Language;
  std::string DisplayTitle;
  std::string DisplayLanguage;
  std::string Title;
  std::string Type;  // "Video", "Audio" or "Subtitle", exact case.
  int64_t Index = 0;
  bool IsDefault = false;
  bool IsForced = false;
  bool IsExternal = false;
  std::optional<bool> IsTextSubtitleStream;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t BitRate = 0;
  int64_t Channels = 0;
  std::string ChannelLayout;
  std::string VideoRange;
  std::string VideoRangeType;
  double AverageFrameRate = 0;
  std::string DeliveryMethod;
  std::string DeliveryUrl;

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = MediaStream;
    return std::tuple{Field("Codec", &S::Codec),
                      Field("Profile", &S::Profile, kOmitEmpty),
                      Field("Language", &S::Language),
                      Field("DisplayTitle", &S::DisplayTitle),
                      Field("DisplayLanguage", &S::DisplayLanguage),
                      Field("Title", &S::Title),
                      Field("Type", &S::Type),
                      Field("Index", &S::Index),
                      Field("IsDefault", &S::IsDefault),
                      Field("IsForced", &S::IsForced),
                      Field("IsExternal", &S::IsExternal),
                      Field("IsTextSubtitleStream", &S::IsTextSubtitleStream, kOmitEmpty),
                      Field("Width", &S::Width),
                      Field("Height", &S::Height),
                      Field("BitRate", &S::BitRate),
                      Field("Channels", &S::Channels),
                      Field("ChannelLayout", &S::ChannelLayout),
                      Field("VideoRange", &S::VideoRange),
                      Field("VideoRangeType", &S::VideoRangeType),
                      Field("AverageFrameRate", &S::AverageFrameRate),
                      Field("DeliveryMethod", &S::DeliveryMethod),
                      Field("DeliveryUrl", &S::DeliveryUrl)};
  }
};

// `VideoRangeType` trimmed when set, else `VideoRange` trimmed.
std::string EffectiveVideoRange(const MediaStream& s);
// Whether a subtitle stream is text rather than pictures; false for any stream
// whose Type is not exactly "Subtitle".
bool IsTextSubtitle(const MediaStream& s);
// The label shown for an audio or subtitle track.
std::string Label(const MediaStream& s);

// One playable version of an item.
struct MediaSource {
  std::string ID;
  std::string Name;
  std::string Path;
  std::string Container;  // Possibly "mkv,webm": the first entry is the one used.
  int64_t Size = 0;
  int64_t Bitrate = 0;
  int64_t RunTimeTicks = 0;
  bool SupportsDirectPlay = false;
  bool SupportsDirectStream = false;
  bool SupportsTranscoding = false;
  std::string DirectStreamUrl;  // Possibly relative to the server address.
  std::string TranscodingUrl;   // Possibly relative.
  std::optional<int64_t> DefaultAudioStreamIndex;
  std::optional<int64_t> DefaultSubtitleStreamIndex;
  std::vector<MediaStream> MediaStreams;

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = MediaSource;
    return std::tuple{Field("Id", &S::ID),
                      Field("Name", &S::Name),
                      Field("Path", &S::Path),
                      Field("Container", &S::Container),
                      Field("Size", &S::Size),
                      Field("Bitrate", &S::Bitrate),
                      Field("RunTimeTicks", &S::RunTimeTicks),
                      Field("SupportsDirectPlay", &S::SupportsDirectPlay),
                      Field("SupportsDirectStream", &S::SupportsDirectStream),
                      Field("SupportsTranscoding", &S::SupportsTranscoding),
                      Field("DirectStreamUrl", &S::DirectStreamUrl),
                      Field("TranscodingUrl", &S::TranscodingUrl),
                      Field("DefaultAudioStreamIndex", &S::DefaultAudioStreamIndex),
                      Field("DefaultSubtitleStreamIndex", &S::DefaultSubtitleStreamIndex),
                      Field("MediaStreams", &S::MediaStreams)};
  }
};

// A chapter or a marker ("IntroStart", "IntroEnd", "CreditsStart" in MarkerType).
struct Chapter {
  int64_t StartPositionTicks = 0;
  std::string Name;
  std::string ImageTag;
  std::string MarkerType;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("StartPositionTicks", &Chapter::StartPositionTicks), Field("Name", &Chapter::Name),
                      Field("ImageTag", &Chapter::ImageTag), Field("MarkerType", &Chapter::MarkerType, kOmitEmpty)};
  }
};

// One library item of any type: view, folder, movie, series, season, episode,
// person or genre.
struct BaseItem {
  std::string ID;
  std::string Name;
  std::string OriginalTitle;
  std::string Type;
  std::string CollectionType;
  std::string Overview;
  std::vector<std::string> Taglines;
  int64_t ProductionYear = 0;
  std::string PremiereDate;
  std::string OfficialRating;
  double CommunityRating = 0;
  double CriticRating = 0;
  int64_t RunTimeTicks = 0;
  std::vector<std::string> Genres;
  std::vector<NameIDPair> Studios;
  std::vector<Person> People;
  std::map<std::string, std::string> ImageTags;
  std::vector<std::string> BackdropImageTags;
  std::string ParentBackdropItemID;
  std::vector<std::string> ParentBackdropTags;
  std::string ParentLogoItemID;
  std::string ParentLogoImageTag;
  std::string SeriesID;
  std::string SeriesName;
  std::string SeriesPrimaryImageTag;
  std::string SeasonID;
  std::string SeasonName;
  int64_t ParentIndexNumber = 0;
  int64_t IndexNumber = 0;
  int64_t ChildCount = 0;
  int64_t RecursiveItemCount = 0;
  emby::UserData UserData;
  std::vector<MediaSource> MediaSources;
  std::vector<Chapter> Chapters;
  std::string Container;
  int64_t Width = 0;
  int64_t Height = 0;

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = BaseItem;
    return std::tuple{Field("Id", &S::ID),
                      Field("Name", &S::Name),
                      Field("OriginalTitle", &S::OriginalTitle),
                      Field("Type", &S::Type),
                      Field("CollectionType", &S::CollectionType),
                      Field("Overview", &S::Overview),
                      Field("Taglines", &S::Taglines),
                      Field("ProductionYear", &S::ProductionYear),
                      Field("PremiereDate", &S::PremiereDate),
                      Field("OfficialRating", &S::OfficialRating),
                      Field("CommunityRating", &S::CommunityRating),
                      Field("CriticRating", &S::CriticRating),
                      Field("RunTimeTicks", &S::RunTimeTicks),
                      Field("Genres", &S::Genres),
                      Field("Studios", &S::Studios),
                      Field("People", &S::People),
                      Field("ImageTags", &S::ImageTags),
                      Field("BackdropImageTags", &S::BackdropImageTags),
                      Field("ParentBackdropItemId", &S::ParentBackdropItemID),
                      Field("ParentBackdropImageTags", &S::ParentBackdropTags),
                      Field("ParentLogoItemId", &S::ParentLogoItemID),
                      Field("ParentLogoImageTag", &S::ParentLogoImageTag),
                      Field("SeriesId", &S::SeriesID),
                      Field("SeriesName", &S::SeriesName),
                      Field("SeriesPrimaryImageTag", &S::SeriesPrimaryImageTag),
                      Field("SeasonId", &S::SeasonID),
                      Field("SeasonName", &S::SeasonName),
                      Field("ParentIndexNumber", &S::ParentIndexNumber),
                      Field("IndexNumber", &S::IndexNumber),
                      Field("ChildCount", &S::ChildCount),
                      Field("RecursiveItemCount", &S::RecursiveItemCount),
                      Field("UserData", &S::UserData),
                      Field("MediaSources", &S::MediaSources),
                      Field("Chapters", &S::Chapters),
                      Field("Container", &S::Container),
                      Field("Width", &S::Width),
                      Field("Height", &S::Height)};
  }
};

// "S01E02", "E07" or "" (see the .cpp for the rule).
std::string EpisodeCode(const BaseItem& item);
// People whose Type is "Director" (any case) and whose name is not blank, in order.
std::vector<std::string> Directors(const BaseItem& item);
std::vector<Person> DirectorPeople(const BaseItem& item);

// The item id and image tag to ask ImageURL for a wide backdrop; both empty when
// the item has nothing that serves.
struct ImageRef {
  std::string ItemID;
  std::string Tag;
  friend bool operator==(const ImageRef&, const ImageRef&) = default;
};
ImageRef BackdropImageInfo(const BaseItem& item);

// Page helpers. Durations are nanoseconds.
// Running time minus the resume position, never negative.
std::chrono::nanoseconds RemainingDuration(const BaseItem& item);
// "12:34 left"-style text of RemainingDuration as a clock ("" when nothing is left
// or the running time is unknown); the page adds the words around it.
std::string FormatRemaining(const BaseItem& item);
// Resume position over running time, within 0 to 1; 0 when unknown.
double ProgressRatio(const BaseItem& item);
// The date part ("2021-03-04") of PremiereDate, else ProductionYear, else "".
std::string PremiereShort(const BaseItem& item);
// "4K", "1080p", "720p", "SD" from the item's (or its first video stream's) size;
// "" when unknown.
std::string ResolutionBadge(const BaseItem& item);
// Names of the studios that have one, in order.
std::vector<std::string> StudioNames(const BaseItem& item);
// Year, rating and running time joined by " · ", each when known.
std::string SubtitleLine(const BaseItem& item);

// A segment of an item known to the server; "Intro", "Introduction", "Outro" and
// "Credits" (any case) are acted on.
struct MediaSegment {
  std::string ID;
  std::string ItemID;
  std::string Type;
  int64_t StartTicks = 0;
  int64_t EndTicks = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Id", &MediaSegment::ID), Field("ItemId", &MediaSegment::ItemID),
                      Field("Type", &MediaSegment::Type), Field("StartTicks", &MediaSegment::StartTicks),
                      Field("EndTicks", &MediaSegment::EndTicks)};
  }
};

struct MediaSegmentsResponse {
  std::vector<MediaSegment> Items;
  static constexpr auto JsonFields() { return std::tuple{vesk::json::Field("Items", &MediaSegmentsResponse::Items)}; }
};

// One page of items.
struct ItemsResponse {
  std::vector<BaseItem> Items;
  int64_t TotalRecordCount = 0;  // Matches in all pages.
  int64_t StartIndex = 0;        // Index of Items[0] among all matches.
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Items", &ItemsResponse::Items), Field("TotalRecordCount", &ItemsResponse::TotalRecordCount),
                      Field("StartIndex", &ItemsResponse::StartIndex)};
  }
};

struct PlaybackInfoResponse {
  std::vector<MediaSource> MediaSources;
  std::string PlaySessionID;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("MediaSources", &PlaybackInfoResponse::MediaSources),
                      Field("PlaySessionId", &PlaybackInfoResponse::PlaySessionID)};
  }
};

// The body of a playback start, progress or stop report, written in this key
// order. DurationTicks is for backends that keep progress themselves (file
// sources, Plex) and is never sent.
struct PlaybackReport {
  std::string ItemID;
  std::string MediaSourceID;
  std::string PlaySessionID;
  int64_t PositionTicks = 0;
  bool IsPaused = false;
  bool IsMuted = false;
  int64_t VolumeLevel = 0;
  std::optional<int64_t> AudioStreamIndex;
  std::optional<int64_t> SubtitleStreamIndex;
  bool CanSeek = false;
  std::string PlayMethod;
  std::string EventName;
  int64_t DurationTicks = 0;  // Not in the field list: never written or read.

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = PlaybackReport;
    return std::tuple{Field("ItemId", &S::ItemID),
                      Field("MediaSourceId", &S::MediaSourceID, kOmitEmpty),
                      Field("PlaySessionId", &S::PlaySessionID, kOmitEmpty),
                      Field("PositionTicks", &S::PositionTicks),
                      Field("IsPaused", &S::IsPaused),
                      Field("IsMuted", &S::IsMuted),
                      Field("VolumeLevel", &S::VolumeLevel),
                      Field("AudioStreamIndex", &S::AudioStreamIndex, kOmitEmpty),
                      Field("SubtitleStreamIndex", &S::SubtitleStreamIndex, kOmitEmpty),
                      Field("CanSeek", &S::CanSeek),
                      Field("PlayMethod", &S::PlayMethod, kOmitEmpty),
                      Field("EventName", &S::EventName, kOmitEmpty)};
  }
};

// One subtitle file offered beside a stream (in memory only).
struct ExternalSubtitle {
  int64_t StreamIndex = 0;  // Index of the subtitle stream it stands for.
  std::string URL;
  std::string Title;
  std::string Language;
  bool IsDefault = false;
  bool Embedded = false;  // A stream inside the video that the server extracts.
  friend bool operator==(const ExternalSubtitle&, const ExternalSubtitle&) = default;
};

// What the libmpv player opens for one playback (in memory only).
struct MPVStreamPlan {
  std::string URL;
  std::string PlayMethod;            // "DirectPlay" or "Transcode".
  std::vector<std::string> Headers;  // "Name: value"; empty off the server's origin.
  std::vector<ExternalSubtitle> ExternalSubtitles;
  friend bool operator==(const MPVStreamPlan&, const MPVStreamPlan&) = default;
};

// The result of a network probe (in memory only).
struct NetworkProfile {
  bool IsLAN = false;
  int64_t MeasuredBps = 0;  // 0 when not measured.
  std::chrono::nanoseconds Latency{0};
  std::chrono::system_clock::time_point MeasuredAt{};
};

struct UserInfo {
  std::string ID;
  std::string Name;
  std::string PrimaryImageTag;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Id", &UserInfo::ID), Field("Name", &UserInfo::Name),
                      Field("PrimaryImageTag", &UserInfo::PrimaryImageTag)};
  }
};

struct SessionInfo {
  std::string ID;
  static constexpr auto JsonFields() { return std::tuple{vesk::json::Field("Id", &SessionInfo::ID)}; }
};

// The sign-in result. For file sources AccessToken is the share password.
struct AuthResult {
  UserInfo User;
  std::string AccessToken;
  std::string ServerID;
  emby::SessionInfo SessionInfo;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("User", &AuthResult::User), Field("AccessToken", &AuthResult::AccessToken),
                      Field("ServerId", &AuthResult::ServerID), Field("SessionInfo", &AuthResult::SessionInfo)};
  }
};

// What a server or share tells without sign-in.
struct PublicSystemInfo {
  std::string ProductName;  // For file sources the kind in capitals, such as "SMB".
  std::string ServerName;
  std::string Version;
  std::string ID;
  std::string LocalAddress;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = PublicSystemInfo;
    return std::tuple{Field("ProductName", &S::ProductName), Field("ServerName", &S::ServerName),
                      Field("Version", &S::Version), Field("Id", &S::ID), Field("LocalAddress", &S::LocalAddress)};
  }
};

// A failed reply of a media server: the HTTP status and the cleaned reply body.
struct APIError {
  int64_t StatusCode = 0;
  std::string Message;
};

// The browse query of GetItems (in memory only).
struct LibraryQuery {
  std::string ParentID;    // Empty: the whole server.
  std::string SearchTerm;
  std::vector<std::string> PersonIDs;
  std::string Person;      // Used only when PersonIDs is empty.
  std::vector<std::string> Genres;
  std::vector<std::string> IncludeTypes;
  std::string SortBy;      // "SortName", "DateCreated,SortName", ...; empty: by name.
  std::string SortOrder;   // "Ascending" or "Descending"; empty: ascending.
  bool OnlyUnplayed = false;
  bool OnlyFavorites = false;
  bool NoRecursive = false;
  bool IncludeGenres = false;
  int64_t StartIndex = 0;
  int64_t Limit = 0;  // 0 or less: the backend's default.
};

// "m:ss" or "h:mm:ss" of |d| rounded to whole seconds; negative counts as 0.
std::string FormatClock(std::chrono::nanoseconds d);
// "512 MB", "1.00 GB"; "" for 0 or less.
std::string FormatBytes(int64_t bytes);
// "999 kbps", "1.0 Mbps"; "" for 0 or less.
std::string FormatBitrate(int64_t bits_per_second);

// Ticks to a duration as the players use it: microsecond precision, 0 for 0 or
// less.
std::chrono::nanoseconds TicksToDuration(int64_t ticks);

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_TYPES_H_
