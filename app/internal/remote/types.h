// The records that travel between the phone and the remote server, and the two
// interfaces through which the server asks the application for them.
#ifndef APP_INTERNAL_REMOTE_TYPES_H_
#define APP_INTERNAL_REMOTE_TYPES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace orvan::remote {

// One entry of the audio or subtitle lists in State. Nothing here keeps Selected to a single
// entry; whoever fills the list decides that.
struct TrackOption {
  std::string ID;
  std::string Label;
  std::string Detail;
  bool Selected = false;
  // Pairs each JSON key with a pointer to its member, and the other records below do the same. The
  // list is written by hand, so a new member stays out of the JSON until it gets an entry here.
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("id", &TrackOption::ID), Field("label", &TrackOption::Label),
                      Field("detail", &TrackOption::Detail, kOmitEmpty), Field("selected", &TrackOption::Selected)};
  }
};

struct ChapterInfo {
  std::string Name;
  double Start = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    // Neither entry has a flag, so a chapter that starts at 0 still carries its start.
    return std::tuple{Field("name", &ChapterInfo::Name), Field("start", &ChapterInfo::Start)};
  }
};

// The now-playing state. Lists are null when empty: the page treats null as none.
struct State {
  std::string InstanceID;
  uint64_t Seq = 0;
  uint64_t CmdSeq = 0;
  bool Active = false;
  std::string ServerName;
  std::string Title;
  std::string Subtitle;
  bool HasPoster = false;
  std::string PosterRev;
  bool Paused = false;
  bool Buffering = false;
  double Position = 0;
  double Duration = 0;
  double Volume = 0;
  bool Muted = false;
  // A default State reports 0 here, not 1, so code that fills a State must set the speed even for
  // normal playback.
  double Speed = 0;
  bool Fullscreen = false;
  bool HasPrev = false;
  bool HasNext = false;
  bool CanSkipIntro = false;
  int64_t SkipBackSec = 0;
  int64_t SkipFwdSec = 0;
  std::vector<TrackOption> AudioTracks;
  std::vector<TrackOption> SubTracks;
  std::vector<ChapterInfo> Chapters;

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    // Only instanceId is left out when empty. The numbers and flags are written even at zero or
    // false, so a position of 0 or a paused of false reaches the page as a value and not as a
    // missing key. A new list needs kNullEmpty to keep the rule stated above the struct.
    return std::tuple{Field("instanceId", &State::InstanceID, kOmitEmpty),
                      Field("seq", &State::Seq),
                      Field("cmdSeq", &State::CmdSeq),
                      Field("active", &State::Active),
                      Field("serverName", &State::ServerName),
                      Field("title", &State::Title),
                      Field("subtitle", &State::Subtitle),
                      Field("hasPoster", &State::HasPoster),
                      Field("posterRev", &State::PosterRev),
                      Field("paused", &State::Paused),
                      Field("buffering", &State::Buffering),
                      Field("position", &State::Position),
                      Field("duration", &State::Duration),
                      Field("volume", &State::Volume),
                      Field("muted", &State::Muted),
                      Field("speed", &State::Speed),
                      Field("fullscreen", &State::Fullscreen),
                      Field("hasPrev", &State::HasPrev),
                      Field("hasNext", &State::HasNext),
                      Field("canSkipIntro", &State::CanSkipIntro),
                      Field("skipBackSec", &State::SkipBackSec),
                      Field("skipFwdSec", &State::SkipFwdSec),
                      Field("audioTracks", &State::AudioTracks, kNullEmpty),
                      Field("subTracks", &State::SubTracks, kNullEmpty),
                      Field("chapters", &State::Chapters, kNullEmpty)};
  }
};

// A command from the phone. AuthGen never travels: the server fills it with the
// pairing generation that authorised the command.
struct Command {
  std::string Action;
  double Value = 0;
  std::string ID;
  uint64_t AuthGen = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    // AuthGen is absent on purpose of the rule above: with an entry here, the JSON of a command
    // could name its own generation. A value of 0 is left out when written, so a command with the
    // value 0 and one with no value look the same.
    return std::tuple{Field("action", &Command::Action), Field("value", &Command::Value, kOmitEmpty),
                      Field("id", &Command::ID, kOmitEmpty)};
  }
};

// One record for everything that can be browsed: HomeData uses it for libraries and resume
// entries, ListResponse for seasons, items and the item in detail. Members that do not apply to an
// entry keep their defaults and mostly drop out of the JSON.
struct MediaItem {
  std::string ID;
  std::string Name;
  std::string Type;
  std::string Subtitle;
  int64_t Year = 0;
  double Rating = 0;
  std::string Overview;
  double Duration = 0;
  double Progress = 0;
  bool Played = false;
  bool Playable = false;
  bool Browseable = false;
  std::string ThumbURL;
  bool Landscape = false;
  std::string SeriesID;
  std::string SeriesName;
  int64_t SeasonNum = 0;
  int64_t EpisodeNum = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using M = MediaItem;
    // Five keys have no flag and are always written. An item with only ID "7" set gives id "7", an
    // empty name and type, and playable and browseable as false; the other thirteen keys are left
    // out. The reader must therefore take a missing year or rating as unknown or zero.
    return std::tuple{Field("id", &M::ID),
                      Field("name", &M::Name),
                      Field("type", &M::Type),
                      Field("subtitle", &M::Subtitle, kOmitEmpty),
                      Field("year", &M::Year, kOmitEmpty),
                      Field("rating", &M::Rating, kOmitEmpty),
                      Field("overview", &M::Overview, kOmitEmpty),
                      Field("duration", &M::Duration, kOmitEmpty),
                      Field("progress", &M::Progress, kOmitEmpty),
                      Field("played", &M::Played, kOmitEmpty),
                      Field("playable", &M::Playable),
                      Field("browseable", &M::Browseable),
                      Field("thumbUrl", &M::ThumbURL, kOmitEmpty),
                      Field("landscape", &M::Landscape, kOmitEmpty),
                      Field("seriesId", &M::SeriesID, kOmitEmpty),
                      Field("seriesName", &M::SeriesName, kOmitEmpty),
                      Field("seasonNum", &M::SeasonNum, kOmitEmpty),
                      Field("episodeNum", &M::EpisodeNum, kOmitEmpty)};
  }
};

// A titled row of items from one library, used for HomeData's Latest. Its Landscape is separate
// from the one in each MediaItem, and nothing here keeps the two in step.
struct MediaShelf {
  std::string LibraryID;
  std::string LibraryName;
  bool Landscape = false;
  std::vector<MediaItem> Items;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("libraryId", &MediaShelf::LibraryID), Field("libraryName", &MediaShelf::LibraryName),
                      Field("landscape", &MediaShelf::Landscape, kOmitEmpty),
                      Field("items", &MediaShelf::Items, kNullEmpty)};
  }
};

struct HomeData {
  bool Authenticated = false;
  std::string ServerName;
  std::string ServerType;
  std::vector<MediaItem> Libraries;
  std::vector<MediaItem> Resume;
  std::vector<MediaShelf> Latest;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    // The three lists are written as null when empty, so a home page without content still has all
    // three keys. Only serverType can be missing.
    return std::tuple{Field("authenticated", &HomeData::Authenticated),
                      Field("serverName", &HomeData::ServerName),
                      Field("serverType", &HomeData::ServerType, kOmitEmpty),
                      Field("libraries", &HomeData::Libraries, kNullEmpty),
                      Field("resume", &HomeData::Resume, kNullEmpty),
                      Field("latest", &HomeData::Latest, kNullEmpty)};
  }
};

// The answer to both RemoteDetail and RemoteList. Item is optional because a plain list has no
// item of its own: TestBrowser sets it in RemoteDetail and leaves it unset in RemoteList.
struct ListResponse {
  std::string Title;
  std::optional<MediaItem> Item;
  std::vector<MediaItem> Seasons;
  std::string SeasonID;
  bool Landscape = false;
  std::vector<MediaItem> Items;
  // Nothing ties this to Items.size(); whoever fills the record sets both.
  int64_t Total = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using L = ListResponse;
    // The two empty lists look different to the reader: empty Seasons drops its key, while empty
    // Items is written as null.
    return std::tuple{Field("title", &L::Title, kOmitEmpty),       Field("item", &L::Item, kOmitEmpty),
                      Field("seasons", &L::Seasons, kOmitEmpty),   Field("seasonId", &L::SeasonID, kOmitEmpty),
                      Field("landscape", &L::Landscape, kOmitEmpty), Field("items", &L::Items, kNullEmpty),
                      Field("total", &L::Total)};
  }
};

struct Image {
  // Raw binary data held in a string. It may contain NUL bytes, so its length must come from
  // size() and never from a C string call.
  std::string Bytes;
  std::string ContentType;  // As the application claims it; the server sniffs its own.
};

// The application as the server sees it. Calls come from request threads, many at
// once; every context ends when the phone goes away, the pairing secrets change or
// the server stops.
class Controller {
 public:
  virtual ~Controller() = default;
  // The command is passed by reference for the length of the call. An implementation that keeps it
  // must take a copy, as TestController does for its log.
  virtual vesk::Status RemoteCommand(const vesk::Context& ctx, const Command& cmd) = 0;
  // TestController answers a missing poster with an error and not with an empty Image.
  virtual vesk::Result<Image> RemotePoster(const vesk::Context& ctx) = 0;
  // Returns the state by value, so the caller holds a snapshot that later changes in the
  // application do not touch.
  virtual vesk::Result<State> RemoteState(const vesk::Context& ctx) = 0;
};

// Library browsing; the server uses it when the controller also implements it.
class Browser {
 public:
  // Browser does not derive from Controller. A class that offers both inherits from both, as
  // TestBrowser does, and each base needs its own virtual destructor so that deletion through
  // either pointer is defined.
  virtual ~Browser() = default;
  virtual vesk::Result<ListResponse> RemoteDetail(const vesk::Context& ctx, const std::string& id,
                                                  const std::string& season_id) = 0;
  virtual vesk::Result<HomeData> RemoteHome(const vesk::Context& ctx) = 0;
  virtual vesk::Result<Image> RemoteItemImage(const vesk::Context& ctx, const std::string& id,
                                              const std::string& type, const std::string& tag, int width,
                                              int height) = 0;
  // Both start and limit are signed, so the types do not rule out negative values; an
  // implementation that uses them as indexes must check them.
  virtual vesk::Result<ListResponse> RemoteList(const vesk::Context& ctx, const std::string& parent_id,
                                                const std::string& query, int64_t start, int64_t limit) = 0;
};

}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_TYPES_H_
