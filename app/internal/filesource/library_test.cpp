/*
 * Runs a filesource backend over temporary folders and in-memory shares and checks the views,
 * listings, single items, searches and shelves it answers. The fixture tests lay out real files
 * under one root and open it either as a local share or as the same files behind an smb face.
 * Where a test must count calls or hold thousands of entries, a small RemoteFS written here takes
 * the place of the disk. Item IDs are share paths with a leading slash, so one string names an
 * item in a listing, in GetItem and in the watch state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/test_shares.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::filesource {
namespace {

namespace fs = std::filesystem;
using emby::BaseItem;
using testing::NetworkLikeFS;
using testing::WriteFile;

std::vector<std::string> Ids(const std::vector<BaseItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.ID);
  return out;
}

// Back-dates a file from the present moment. Files a test leaves alone keep their creation time,
// so they count as newer than any file passed through here.
void SetMTime(const std::string& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The share is a subfolder of the temporary directory, so a config.json written beside it
    // never turns up in a listing.
    root_ = dir_.path() + "/Share";
    fs::create_directories(root_);
  }
  // Nested paths are passed without an AddDir first, so this relies on WriteFile making the parent
  // folders.
  void Add(const std::string& rel, size_t size = 10) { WriteFile(root_ + "/" + rel, size); }
  void AddDir(const std::string& rel) { fs::create_directories(root_ + "/" + rel); }
  // Builds a new backend on each call. A test that sets watch state keeps one backend in a
  // variable and reads the state back from that same one.
  std::shared_ptr<Backend> Local() { return NewBackend(*localfs::NewFS(root_, "My Share"), nullptr, "", "", ""); }
  // Serves the same files as Local() through a wrapper that gives its kind as smb. Passing a store
  // lets a test flip the remote thumbnail setting while the backend is in use.
  std::shared_ptr<Backend> Remote(std::shared_ptr<config::Store> store = nullptr) {
    auto share = std::make_shared<NetworkLikeFS>(*localfs::NewFS(root_, ""), "smb", "smb://127.0.0.1/Share");
    return NewBackend(share, std::move(store), "", "", "");
  }

  vesk::testing::TempDir dir_{"filesource-library"};
  std::string root_;
  vesk::Context ctx_;
};

TEST_F(LibraryTest, ViewsFromTopLevelFolders) {
  auto b = Local();
  auto empty = b->GetViews(ctx_);
  ASSERT_TRUE(empty.has_value());
  // With no folders to show, the root itself is the single view, named after the share's display
  // name.
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0].ID, "/");
  EXPECT_EQ((*empty)[0].Name, "My Share");
  EXPECT_EQ((*empty)[0].CollectionType, "folders");

  // "FİLMLER" (Turkish capitals) holds films once its letters are lower-cased.
  for (const char* d : {"My Movies", "TV Shows", "Series and Films", "电影", "Music", "FİLMLER", ".git", "@eaDir",
                        "$RECYCLE.BIN", "System Volume Information"})
    AddDir(d);
  // A file that is not a video must not bring the root view back; the expected list below has
  // folders only.
  Add("notes.txt");
  auto views = b->GetViews(ctx_);
  ASSERT_TRUE(views.has_value());
  struct Want {
    const char* id;
    const char* type;
  };
  // The order is that of the lower-cased names: "filmler", "music", "my movies" and so on, with
  // the Chinese name last by its bytes. The dot, "@", "$" and "System Volume Information" folders
  // are absent. "Series and Films" pins the answer for a name that carries words of two kinds.
  const Want kWant[] = {{"/FİLMLER", "movies"}, {"/Music", "folders"}, {"/My Movies", "movies"}, {"/Series and Films", "movies"},
                        {"/TV Shows", "tvshows"}, {"/电影", "movies"}};
  ASSERT_EQ(views->size(), std::size(kWant));
  for (size_t i = 0; i < views->size(); ++i) {
    EXPECT_EQ((*views)[i].ID, kWant[i].id);
    EXPECT_EQ((*views)[i].CollectionType, kWant[i].type) << kWant[i].id;
    EXPECT_EQ((*views)[i].Type, "CollectionFolder");
  }

  // A video at the root brings the root view back, first.
  Add(".hidden.mkv");
  // A hidden video does not count, so the number of views stays as it was until clip.mp4 arrives.
  EXPECT_EQ(b->GetViews(ctx_)->size(), std::size(kWant));
  Add("clip.mp4");
  views = b->GetViews(ctx_);
  ASSERT_EQ(views->size(), std::size(kWant) + 1);
  EXPECT_EQ((*views)[0].ID, "/");
}

TEST_F(LibraryTest, ListingSortsPagesAndFilters) {
  AddDir("b-dir");
  AddDir("A-dir");
  AddDir(".secret");
  Add("c.mkv");
  Add("B.mp4");
  Add("a.avi");
  Add("readme.txt");
  auto b = Local();

  auto page = b->GetItems(ctx_, {});
  ASSERT_TRUE(page.has_value());
  // Folders come before videos and each group is sorted without regard to case, so "A-dir"
  // precedes "b-dir" and "a.avi" precedes "B.mp4". The hidden folder and readme.txt are left out
  // of the total too: two folders and three videos make 5.
  EXPECT_EQ(Ids(page->Items), (std::vector<std::string>{"/A-dir", "/b-dir", "/a.avi", "/B.mp4", "/c.mkv"}));
  EXPECT_EQ(page->TotalRecordCount, 5);
  EXPECT_EQ(page->StartIndex, 0);

  emby::LibraryQuery q;
  q.SortOrder = "descending";
  // Descending turns the order round inside each group, but folders still come first.
  EXPECT_EQ(Ids(b->GetItems(ctx_, q)->Items),
            (std::vector<std::string>{"/b-dir", "/A-dir", "/c.mkv", "/B.mp4", "/a.avi"}));

  struct Case {
    int64_t start, limit;
    std::vector<std::string> want;
  };
  // A limit of 0 means no limit, so start 4 gives the one item left of five. A start at the end
  // (5) or past it (9) gives an empty page and no error. A negative start counts as 0, so -3 with
  // limit 1 gives the first item.
  const Case kPages[] = {
      {1, 2, {"/b-dir", "/a.avi"}}, {4, 0, {"/c.mkv"}}, {5, 3, {}}, {9, 0, {}}, {-3, 1, {"/A-dir"}}};
  for (const auto& c : kPages) {
    emby::LibraryQuery pq;
    pq.StartIndex = c.start;
    pq.Limit = c.limit;
    auto r = b->GetItems(ctx_, pq);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(Ids(r->Items), c.want) << c.start << "/" << c.limit;
    // The total is that of the whole listing, whatever part of it the page holds, even when the
    // page is empty.
    EXPECT_EQ(r->TotalRecordCount, 5);
  }

  ASSERT_TRUE(b->SetPlayed(ctx_, "/B.mp4", true));
  emby::LibraryQuery unplayed;
  unplayed.OnlyUnplayed = true;
  // Only the played video drops out; folders stay in an unplayed listing.
  EXPECT_EQ(Ids(b->GetItems(ctx_, unplayed)->Items),
            (std::vector<std::string>{"/A-dir", "/b-dir", "/a.avi", "/c.mkv"}));

  // A share has no box sets, so asking for them alone gives an empty success and not an error.
  // Both spellings must be recognised, or the second would list ordinary files.
  for (const char* box : {"BoxSet", "boxset"}) {
    emby::LibraryQuery bq;
    bq.IncludeTypes = {box};
    auto r = b->GetItems(ctx_, bq);
    EXPECT_TRUE(r->Items.empty());
    EXPECT_EQ(r->TotalRecordCount, 0);
  }

  emby::LibraryQuery nope;
  nope.ParentID = "/nope";
  auto missing = b->GetItems(ctx_, nope);
  ASSERT_FALSE(missing.has_value());
  // A missing parent folder is a not-found error, which callers can tell apart from a folder that
  // is empty.
  EXPECT_TRUE(missing.error().IsNotFound());
}

TEST_F(LibraryTest, SortByDate) {
  Add("old.mkv");
  Add("new.mkv");
  // Only old.mkv is moved back an hour; new.mkv keeps the time it was made.
  SetMTime(root_ + "/old.mkv", 3600);
  AddDir("z");
  emby::LibraryQuery q;
  q.SortBy = "DateCreated";
  // Spelled with a capital here and in small letters in the paging test; both must be taken as
  // descending.
  q.SortOrder = "Descending";
  // The folder leads because folders precede files under a date sort as well, so its own time does
  // not matter here.
  EXPECT_EQ(Ids(Local()->GetItems(ctx_, q)->Items), (std::vector<std::string>{"/z", "/new.mkv", "/old.mkv"}));
}

TEST_F(LibraryTest, VideoItems) {
  Add("Show/Show.S02E05.Pilot.mkv", 100);
  // The subtitles and the poster share the video's stem and go on with ".", "_" or "-". All three
  // separators must be accepted for the checks below to hold.
  Add("Show/Show.S02E05.Pilot.en.srt");
  Add("Show/Show.S02E05.Pilot_chs.ass");
  Add("Show/Show.S02E05.Pilot-poster.jpg");
  Add("Show/fanart.png");
  Add("Film (2010).MP4", 50);
  auto b = Local();
  // State is stored under the item's cleaned share path. The position is half the duration, which
  // gives the 50 percent checked further down.
  ASSERT_TRUE(b->updateLocalState("/Show/Show.S02E05.Pilot.mkv", [](config::LocalMediaState& s) {
    s.PositionTicks = 30;
    s.DurationTicks = 60;
    s.IsFavorite = true;
  }));

  // Backslashes and a missing leading slash are put right before the lookup, so this finds the
  // same item, and the same watch state, as "/Show/Show.S02E05.Pilot.mkv".
  auto ep = b->GetItem(ctx_, "Show\\Show.S02E05.Pilot.mkv");
  ASSERT_TRUE(ep.has_value()) << ep.error().Message();
  EXPECT_EQ(ep->ID, "/Show/Show.S02E05.Pilot.mkv");
  EXPECT_EQ(ep->Type, "Episode");
  // The file name supplies the details: S02E05 gives season 2 and episode 5, and the text after it
  // becomes the title.
  EXPECT_EQ(ep->Name, "Pilot");
  EXPECT_EQ(ep->SeriesName, "Show");
  EXPECT_EQ(ep->ParentIndexNumber, 2);
  EXPECT_EQ(ep->IndexNumber, 5);
  EXPECT_EQ(ep->RunTimeTicks, 60);
  EXPECT_EQ(ep->UserData.PlaybackPositionTicks, 30);
  EXPECT_DOUBLE_EQ(ep->UserData.PlayedPercentage, 50);
  EXPECT_TRUE(ep->UserData.IsFavorite);
  EXPECT_EQ(ep->ImageTags.at("Primary"), "/Show/Show.S02E05.Pilot-poster.jpg");
  EXPECT_EQ(ep->BackdropImageTags, (std::vector<std::string>{"/Show/fanart.png"}));
  // Twenty characters ending in "Z" fit a UTC time in whole seconds, such as 2010-01-02T03:04:05Z.
  // The value comes from the file's time, so only its shape is checked.
  EXPECT_EQ(ep->PremiereDate.size(), 20u);
  EXPECT_EQ(ep->PremiereDate.back(), 'Z');
  ASSERT_EQ(ep->MediaSources.size(), 1u);
  const auto& src = ep->MediaSources[0];
  EXPECT_EQ(src.ID, ep->ID);
  EXPECT_EQ(src.Path, ep->ID);
  EXPECT_EQ(src.DirectStreamUrl, ep->ID);
  EXPECT_EQ(src.Name, "Show.S02E05.Pilot.mkv");
  EXPECT_EQ(src.Container, "mkv");
  EXPECT_EQ(src.Size, 100);
  EXPECT_TRUE(src.SupportsDirectPlay);
  EXPECT_FALSE(src.SupportsTranscoding);
  ASSERT_EQ(src.MediaStreams.size(), 2u);
  // Sidecar subtitles are numbered from 100 upwards. The language part "en" is given as the
  // three-letter "eng".
  EXPECT_EQ(src.MediaStreams[0].Index, 100);
  EXPECT_EQ(src.MediaStreams[0].Language, "eng");
  EXPECT_EQ(src.MediaStreams[0].DeliveryUrl, "/Show/Show.S02E05.Pilot.en.srt");
  EXPECT_EQ(src.MediaStreams[1].Index, 101);
  EXPECT_EQ(src.MediaStreams[1].Codec, "ass");
  EXPECT_EQ(src.MediaStreams[1].DisplayTitle, "CHS · ASS");
  EXPECT_TRUE(src.MediaStreams[1].IsExternal);

  auto film = b->GetItem(ctx_, "/Film (2010).MP4");
  ASSERT_TRUE(film.has_value());
  EXPECT_EQ(film->Type, "Movie");
  EXPECT_EQ(film->Name, "Film");
  EXPECT_EQ(film->ProductionYear, 2010);
  // No duration is stored for this file, so the run time is 0 and the percentage must come out as
  // 0 without a division by it.
  EXPECT_EQ(film->RunTimeTicks, 0);
  EXPECT_EQ(film->UserData.PlayedPercentage, 0);
  EXPECT_EQ(film->MediaSources[0].Container, "mp4");
  // A local file without artwork gets its own frame as poster and backdrop.
  ASSERT_TRUE(film->ImageTags.contains("Primary"));
  EXPECT_TRUE(film->ImageTags.at("Primary").starts_with("vthumb:"));
  EXPECT_EQ(film->BackdropImageTags, (std::vector<std::string>{film->ImageTags.at("Primary")}));

  // Asking for a path outright skips the test for a video extension: a picture, which a listing
  // would leave out, is still answered, with the default type Movie.
  auto text = b->GetItem(ctx_, "/Show/fanart.png");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->Type, "Movie");
  EXPECT_FALSE(b->GetItem(ctx_, "/nope.mkv").has_value());
}

TEST_F(LibraryTest, FolderArtworkAndThumbnails) {
  Add("Movie (2010)/folder.jpg");
  Add("Movie (2010)/x.mkv");
  Add("Plain/b.mkv");
  Add("Plain/A.mkv");
  Add("Plain/empty.mkv", 0);
  // Hidden files are passed over when a folder's thumbnail video is picked. If this one were not,
  // it would win, since "." sorts before "a".
  Add("Plain/.a.mkv");
  auto store = config::Store::Open(dir_.path() + "/config.json").store;
  auto b = Remote(store);

  auto folder = b->GetItem(ctx_, "/Movie (2010)");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Type, "Folder");
  EXPECT_EQ(folder->Name, "Movie");
  EXPECT_EQ(folder->ProductionYear, 2010);
  EXPECT_EQ(folder->ImageTags.at("Primary"), "/Movie (2010)/folder.jpg");
  // A folder with its own poster gets no backdrop from it. The folder below, whose poster is a
  // video frame, gets a backdrop as well.
  EXPECT_TRUE(folder->BackdropImageTags.empty());

  auto plain = b->GetItem(ctx_, "/Plain");
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(plain->ImageTags.contains("Primary"));
  // Of A.mkv and b.mkv the first by lower-cased path is taken, and the tag ends with a colon and
  // that video's path.
  EXPECT_TRUE(plain->ImageTags.at("Primary").ends_with(":/Plain/A.mkv")) << plain->ImageTags.at("Primary");
  EXPECT_EQ(plain->BackdropImageTags.size(), 1u);

  // Listings attach folder artwork too.
  auto page = b->GetItems(ctx_, {});
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].ImageTags.at("Primary"), "/Movie (2010)/folder.jpg");

  // The backend made earlier is kept on purpose: the setting must take effect on its next call
  // without building a new one. With frames off and no picture files, both the video and the
  // folder have no artwork left.
  ASSERT_TRUE(store->SetRemoteThumbnailsEnabled(false));
  auto video = b->GetItem(ctx_, "/Plain/b.mkv");
  ASSERT_TRUE(video.has_value());
  EXPECT_TRUE(video->ImageTags.empty());
  EXPECT_TRUE(video->BackdropImageTags.empty());
  EXPECT_TRUE(b->GetItem(ctx_, "/Plain")->ImageTags.empty());
}

// The folder's thumbnail video is the first by path lower-cased beyond ASCII
// too: "ébauche" comes before "ébène", whichever of them starts with a capital.
TEST_F(LibraryTest, FolderThumbnailPickFoldsEveryLetter) {
  // Both names fold to "éb", and then "a" sorts before "è". Without folding, the bytes of "É" sort
  // before those of "é" and the wrong video would be picked.
  Add("Accents/Ébène.mkv");
  Add("Accents/ébauche.mkv");
  auto folder = Remote()->GetItem(ctx_, "/Accents");
  ASSERT_TRUE(folder.has_value());
  ASSERT_TRUE(folder->ImageTags.contains("Primary"));
  EXPECT_TRUE(folder->ImageTags.at("Primary").ends_with(":/Accents/ébauche.mkv")) << folder->ImageTags.at("Primary");
}

// Letters beyond ASCII fold too: an ASCII-only fold sorts every capital "É" or
// "Б" before every small "é" or "а", whatever follows.
TEST(SortFileItems, NamesFoldEveryLetter) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;
  };
  // Each pair starts in the wrong order, so a sort that does nothing fails. The literal is split
  // before "clair" because a hex escape takes in every hex digit that follows, and "c" is one.
  const Case kCases[] = {
      {{"\xc3\x89lan", "\xc3\xa9" "clair"}, {"\xc3\xa9" "clair", "\xc3\x89lan"}},
      {{"\xd0\x91\xd1\x8d\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd", "\xd0\xb0\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0"},
       {"\xd0\xb0\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0", "\xd0\x91\xd1\x8d\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd"}},
  };
  for (const auto& c : kCases) {
    std::vector<BaseItem> items;
    for (const auto& n : c.names) {
      BaseItem item;
      item.ID = "/" + n;
      item.Name = n;
      item.Type = "Movie";
      items.push_back(std::move(item));
    }
    // The sort is called directly on items made by hand, so the outcome does not depend on how a
    // file system stores or orders such names.
    internal::sortFileItems(items, "SortName", "Ascending");
    std::vector<std::string> got;
    for (const auto& i : items) got.push_back(i.Name);
    EXPECT_EQ(got, c.want) << c.names[0];
  }
}

// A video whose extension was typed in Turkish capitals ("İ" for "i") is listed
// and searched like any other, with its container in small letters.
TEST_F(LibraryTest, VideoExtensionsFoldEveryLetter) {
  Add("FİLM.AVİ");
  auto b = Local();
  auto page = b->GetItems(ctx_, {});
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(Ids(page->Items), (std::vector<std::string>{"/FİLM.AVİ"}));
  EXPECT_EQ(page->Items[0].MediaSources.at(0).Container, "avi");
  emby::LibraryQuery q;
  // This matches only if "İ" folds to a bare "i"; a fold that left a combining dot behind it would
  // not contain "film".
  q.SearchTerm = "film";
  auto found = b->GetItems(ctx_, q);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Ids(found->Items), (std::vector<std::string>{"/FİLM.AVİ"}));
}

TEST_F(LibraryTest, SearchFoldsEveryLetter) {
  Add("\xc3\x89mile et les Autres.mkv");
  // Letter case is folded but accents are not dropped, so a search with "é" must not find this
  // plain "E".
  Add("Emile.mkv");
  emby::LibraryQuery q;
  q.SearchTerm = "\xc3\xa9MILE";
  auto r = Local()->GetItems(ctx_, q);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Ids(r->Items), (std::vector<std::string>{"/\xc3\x89mile et les Autres.mkv"}));
}

TEST_F(LibraryTest, SearchWalksBoundedDepth) {
  Add("a/Alien.mkv");
  // Four folders below the root is the deepest a search goes; the file one folder further down, in
  // "e", is not found.
  Add("a/b/c/d/Alien Deep.mkv");
  Add("a/b/c/d/e/Alien Too Deep.mkv");
  Add("a/.hidden/Alien Hidden.mkv");
  Add("Other.mkv");
  // The video's own name does not contain the term. It is found through its folder, and the folder
  // itself is not among the results.
  Add("aliens/x.mkv");
  auto b = Local();
  emby::LibraryQuery q;
  // The spaces round the term are trimmed and its case folded before matching.
  q.SearchTerm = "  ALIEN ";
  q.Limit = 1;
  auto r = b->GetItems(ctx_, q);
  ASSERT_TRUE(r.has_value());
  // All three matches come back although the limit is 1: a search does not page its results.
  EXPECT_EQ(Ids(r->Items), (std::vector<std::string>{"/a/Alien.mkv", "/a/b/c/d/Alien Deep.mkv", "/aliens/x.mkv"}));
  EXPECT_EQ(r->TotalRecordCount, 3);
}

TEST_F(LibraryTest, SearchStopsAt400Videos) {
  // Five more than the cap, so the result shows that the search stops and not that it ran out of
  // files. Empty files are enough, since they are still listed.
  for (int i = 0; i < 405; ++i) Add(fmt::format("v{:03}.mkv", i), 0);
  emby::LibraryQuery q;
  q.SearchTerm = "v";
  EXPECT_EQ(Local()->GetItems(ctx_, q)->Items.size(), 400u);
}

TEST_F(LibraryTest, FavouritesResumeAndLatest) {
  Add("Films/a.mkv");
  Add("Films/b.mkv");
  Add("Other/c.mkv");
  // The times make b.mkv the newest, then c.mkv at one hour old and a.mkv at two, which is the
  // order GetLatest must give.
  SetMTime(root_ + "/Films/a.mkv", 7200);
  SetMTime(root_ + "/Other/c.mkv", 3600);
  auto b = Local();
  // A path with no file behind it can still be marked as favourite. The shelves drop it when they
  // are read, not when it is set.
  for (const char* p : {"/Films/a.mkv", "/Other/c.mkv", "/Films/gone.mkv"}) ASSERT_TRUE(b->SetFavorite(ctx_, p, true));

  emby::LibraryQuery fav;
  fav.OnlyFavorites = true;
  fav.ParentID = "/Films";
  EXPECT_EQ(Ids(b->GetItems(ctx_, fav)->Items), (std::vector<std::string>{"/Films/a.mkv"}));
  fav.ParentID = "";
  auto all = b->GetItems(ctx_, fav);
  EXPECT_EQ(Ids(all->Items), (std::vector<std::string>{"/Films/a.mkv", "/Other/c.mkv"}));
  EXPECT_EQ(all->TotalRecordCount, 2);

  // Sets a resume position and a play time. The lambda returns nothing, as ASSERT_TRUE needs, and
  // a failed assert leaves only the lambda and not the test.
  auto at = [&](const char* path, int64_t pos, int64_t unix_sec) {
    ASSERT_TRUE(b->updateLocalState(path, [&](config::LocalMediaState& s) {
      s.PositionTicks = pos;
      s.LastPlayed = config::Time::FromUnix(unix_sec, 0);
    }));
  };
  at("/Films/a.mkv", 10, 100);
  at("/Films/b.mkv", 10, 300);
  at("/Other/c.mkv", 10, 200);
  at("/Films/gone.mkv", 10, 400);
  ASSERT_TRUE(b->SetPlayed(ctx_, "/Other/c.mkv", true));
  // Newest play first: b at 300, then a at 100. c is left out because it is marked played, and
  // gone.mkv, the most recent at 400, because its file does not exist. A limit of 0 gives the
  // whole shelf.
  EXPECT_EQ(Ids(*b->GetResumeItems(ctx_, 0)), (std::vector<std::string>{"/Films/b.mkv", "/Films/a.mkv"}));
  EXPECT_EQ(Ids(*b->GetResumeItems(ctx_, 1)), (std::vector<std::string>{"/Films/b.mkv"}));

  EXPECT_EQ(Ids(*b->GetLatest(ctx_, "", 0)), (std::vector<std::string>{"/Films/b.mkv", "/Other/c.mkv", "/Films/a.mkv"}));
  EXPECT_EQ(Ids(*b->GetLatest(ctx_, "/Films", 1)), (std::vector<std::string>{"/Films/b.mkv"}));
  // The season argument has no effect; the folder's videos come back in name order.
  EXPECT_EQ(Ids(*b->GetEpisodes(ctx_, "/Films", "ignored")), (std::vector<std::string>{"/Films/a.mkv", "/Films/b.mkv"}));
}

// A share that honours the context as a network one does, and cancels the
// caller's context as its |cancel_at|th call returns.
class CancellingFS final : public RemoteFS {
 public:
  CancellingFS(std::shared_ptr<localfs::FS> local, int cancel_at, vesk::CancelFunc cancel)
      : local_(std::move(local)), cancel_at_(cancel_at), cancel_(std::move(cancel)) {}
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return "Share"; }
  config::ServerType Kind() const override { return std::string(config::kServerSMB); }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path, int64_t offset) override {
    RETURN_IF_ERROR(Arrive(ctx));
    return Left(local_->OpenRange(ctx, path, offset));
  }
  vesk::Status Ping(const vesk::Context& ctx) override {
    RETURN_IF_ERROR(Arrive(ctx));
    return Left(local_->Ping(ctx));
  }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override {
    RETURN_IF_ERROR(Arrive(ctx));
    return Left(local_->ReadDir(ctx, path));
  }
  std::string RootURL() const override { return "smb://127.0.0.1/Share"; }
  vesk::Result<Entry> Stat(const vesk::Context& ctx, std::string_view path) override {
    RETURN_IF_ERROR(Arrive(ctx));
    return Left(local_->Stat(ctx, path));
  }

  // Reset by the test after its setup, so that cancel_at counts from the read under test.
  int calls = 0;
  int calls_after_cancel = 0;

 private:
  // Counts before it checks, so a call refused because of the cancel still shows up. With
  // cancel_at 2, calls 1 and 2 go through and a third adds one to calls_after_cancel.
  vesk::Status Arrive(const vesk::Context& ctx) {
    if (++calls > cancel_at_) ++calls_after_cancel;
    return ctx.Check();
  }
  template <typename T>
  T Left(T result) {
    // The argument is evaluated before this runs, so the local work is already done and the
    // cancelling call still hands back its full result. Only what follows it can notice the
    // cancel.
    if (calls == cancel_at_) cancel_();
    return result;
  }

  std::shared_ptr<localfs::FS> local_;
  int cancel_at_;
  vesk::CancelFunc cancel_;
};

// A read cancelled part way answers the cancel, not what it had found by then
// as if that were all (a shorter search, a resume shelf missing entries, items
// without their artwork or subtitles), and asks the share nothing more than
// the call already under way.
TEST_F(LibraryTest, CancelledReadsEndWithTheCancel) {
  Add("Films/Alien.mkv");
  Add("Films/Alien.en.srt");
  Add("Films/poster.jpg");
  Add("More/Alien 2.mkv");
  Add("More/poster.jpg");
  Add("Last/Alien 3.mkv");
  Add("Last/poster.jpg");
  const std::vector<std::string> videos = {"/Films/Alien.mkv", "/More/Alien 2.mkv", "/Last/Alien 3.mkv"};

  using Call = std::function<vesk::Status(Backend&, const vesk::Context&)>;
  struct Case {
    const char* name;
    int cancel_at;
    int want_after;  // calls of the share after the cancel
    Call call;
  };
  auto items = [](emby::LibraryQuery q) -> Call {
    // The query is captured by value, so the stored call does not depend on the caller's variable.
    // The macro passes an error on, and a successful page is dropped because only the status
    // matters.
    return [q](Backend& b, const vesk::Context& c) -> vesk::Status {
      RETURN_IF_ERROR(b.GetItems(c, q));
      return vesk::Ok();
    };
  };
  emby::LibraryQuery search;
  search.SearchTerm = "alien";
  emby::LibraryQuery favourites;
  favourites.OnlyFavorites = true;
  const Case kCases[] = {
      // The root listing, then the first folder.
      {"search", 2, 0, items(search)},
      {"latest", 2, 0,
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         RETURN_IF_ERROR(b.GetLatest(c, "", 0));
         return vesk::Ok();
       }},
      // The first favourite's own entry; its folder is read in the same call.
      {"favourites", 1, 1, items(favourites)},
      {"resume", 1, 1,
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         RETURN_IF_ERROR(b.GetResumeItems(c, 0));
         return vesk::Ok();
       }},
      // The root listing, then the first folder's artwork.
      {"listing with folder artwork", 2, 0, items({})},
      // The video's entry, before its folder gives the subtitles.
      {"one video", 1, 1,
       [](Backend& b, const vesk::Context& c) -> vesk::Status {
         RETURN_IF_ERROR(b.GetItem(c, "/Films/Alien.mkv"));
         return vesk::Ok();
       }},
  };
  for (const Case& c : kCases) {
    // Each case has its own context, share and backend, so a cancel or a count from one case
    // cannot reach the next.
    auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
    auto share = std::make_shared<CancellingFS>(*localfs::NewFS(root_, ""), c.cancel_at, cancel);
    auto b = NewBackend(share, nullptr, "", "", "");
    // Counts down 100, 99, 98, so the videos have distinct play times and the resume order is that
    // of the list.
    int64_t last_played = 100;
    for (const std::string& v : videos) {
      // Setup runs on the background context, which is never cancelled, and leaves ctx to the read
      // under test.
      ASSERT_TRUE(b->SetFavorite(vesk::Context::Background(), v, true));
      ASSERT_TRUE(b->updateLocalState(v, [&](config::LocalMediaState& s) {
        s.PositionTicks = 10;
        s.LastPlayed = config::Time::FromUnix(last_played--, 0);
      }));
    }
    share->calls = 0;
    vesk::Status got = c.call(*b, ctx);
    // If the context is still live, the share was never called cancel_at times, and the checks
    // below would prove nothing about a cancel.
    ASSERT_TRUE(ctx.Done()) << c.name << ": the share was called " << share->calls << " times";
    EXPECT_FALSE(got) << c.name;
    // EXPECT_FALSE lets the test go on, so this guard keeps error() from being asked of a success.
    if (!got) {
      EXPECT_TRUE(got.error().IsCancelled()) << c.name << ": " << got.error().Message();
    }
    // An exact count: a read that keeps asking after the cancel fails, and so does one whose
    // sequence of calls has changed.
    EXPECT_EQ(share->calls_after_cancel, c.want_after) << c.name;
  }
}

// A share that lists one folder held in memory: big enough listings without
// making thousands of files.
class ListingFS final : public RemoteFS {
 public:
  explicit ListingFS(std::vector<Entry> listing) : listing_(std::move(listing)) {}
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return "Memory"; }
  config::ServerType Kind() const override { return std::string(config::kServerSMB); }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context&, std::string_view, int64_t) override {
    return vesk::Failf(vesk::ErrorCode::kNotFound, "no file");
  }
  vesk::Status Ping(const vesk::Context&) override { return vesk::Ok(); }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context&, std::string_view path) override {
    if (CleanPath(path) != "/") return vesk::Failf(vesk::ErrorCode::kNotFound, "no folder");
    return listing_;
  }
  std::string RootURL() const override { return "smb://127.0.0.1/Memory"; }
  vesk::Result<Entry> Stat(const vesk::Context&, std::string_view path) override {
    for (const Entry& e : listing_)
      if (e.Path == CleanPath(path)) return e;
    return vesk::Failf(vesk::ErrorCode::kNotFound, "no file");
  }

 private:
  std::vector<Entry> listing_;
};

// What a video item took from its neighbours: sidecars, poster and backdrop.
std::vector<std::string> Neighbours(const BaseItem& item) {
  std::vector<std::string> out;
  for (const auto& s : item.MediaSources.at(0).MediaStreams)
    out.push_back(fmt::format("sub {} {} {}", s.DeliveryUrl, s.Language, s.Title));
  for (const auto& [kind, tag] : item.ImageTags) out.push_back(kind + " " + tag);
  for (const auto& tag : item.BackdropImageTags) out.push_back("backdrop " + tag);
  return out;
}

// A listing finds for each video the same sidecars and artwork as the video's
// own item, which is matched against the whole folder: names that begin with
// another video's name, letter case, folder artwork and listing order.
TEST(FolderListing, EachVideoFindsWhatItsOwnItemFinds) {
  struct Case {
    const char* what;
    std::vector<const char*> names;
  };
  const Case kCases[] = {
      {"a name inside another",
       {"Movie 2.en.srt", "Movie.mkv", "Movie 2.mkv", "Movie.en.srt", "Movie.2.srt", "Movie 2-poster.jpg",
        "Movie-fanart.jpg"}},
      {"letter case", {"SHOW.S01E01.EN.SRT", "show.s01e01.mkv", "Show.S01E01-Poster.PNG", "show.s01e01_chs.ass"}},
      {"letter case beyond ASCII", {"ÉLAN.fr.srt", "Élan.mkv", "élan-poster.jpg", "Élan 2.mkv", "élan 2.srt"}},
      {"folder artwork and a video named like it",
       {"cover.jpg", "poster.mkv", "poster.jpg", "Fanart.webp", "poster.en.srt", "x.mkv", "backdrop.png"}},
      {"listing order of sidecars",
       {"b.mkv", "b.zh.srt", "b.en.srt", "b.srt", "b.ja.ass", "b-poster.jpg", "b.jpg", "folder.jpg"}},
      {"a one-letter name", {"ab.srt", "a.mkv", "a_b.srt", "ab.mkv", "a.b.srt", "a.srt", "A-poster.jpg"}},
  };
  for (const auto& c : kCases) {
    std::vector<Entry> listing;
    for (const char* n : c.names) listing.push_back(Entry{std::string("/") + n, n, false, 10, std::nullopt});
    auto b = NewBackend(std::make_shared<ListingFS>(listing), nullptr, "", "", "");
    vesk::Context ctx;
    auto page = b->GetItems(ctx, {});
    ASSERT_TRUE(page.has_value()) << c.what;
    int videos = 0;
    for (const BaseItem& item : page->Items) {
      // Takes the other route to the same video: its own lookup, whose result serves as the
      // expected value for the listed item.
      auto own = b->GetItem(ctx, item.ID);
      ASSERT_TRUE(own.has_value()) << c.what << " " << item.ID;
      EXPECT_EQ(Neighbours(item), Neighbours(*own)) << c.what << " " << item.ID;
      ++videos;
    }
    // Guards against a case whose listing yields no items, where the loop would pass without
    // comparing anything.
    EXPECT_GT(videos, 0) << c.what;
  }
}

// A folder of twenty thousand videos, listed and searched. Each video was once
// matched against the whole listing, which took well over ten seconds here.
TEST(HugeFolder, SidecarsAndArtworkAreFoundAmongThousandsOfVideos) {
  constexpr int kVideos = 20000;
  std::vector<Entry> listing;
  for (int i = 0; i < kVideos; ++i) {
    // Zero padding makes name order equal number order, so the item at index 7 is clip00007.
    std::string name = fmt::format("clip{:05}.mp4", i);
    listing.push_back(Entry{"/" + name, name, false, 10, std::nullopt});
  }
  listing.push_back(Entry{"/clip00007.en.srt", "clip00007.en.srt", false, 1, std::nullopt});
  listing.push_back(Entry{"/clip00007-poster.jpg", "clip00007-poster.jpg", false, 1, std::nullopt});
  listing.push_back(Entry{"/fanart.png", "fanart.png", false, 1, std::nullopt});
  auto b = NewBackend(std::make_shared<ListingFS>(std::move(listing)), nullptr, "", "", "");
  vesk::Context ctx;

  emby::LibraryQuery q;
  // Ten items are enough to reach index 7, while the total must still count all the videos. The
  // subtitle and the two pictures added above are not part of it.
  q.Limit = 10;
  auto page = b->GetItems(ctx, q);
  emby::LibraryQuery search;
  search.SearchTerm = "clip";
  auto found = b->GetItems(ctx, search);

  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(page->TotalRecordCount, kVideos);
  EXPECT_EQ(found->Items.size(), 400u);

  // Sidecars and artwork are still found for the videos they belong to.
  const BaseItem& seventh = page->Items.at(7);
  ASSERT_EQ(seventh.ID, "/clip00007.mp4");
  ASSERT_EQ(seventh.MediaSources.at(0).MediaStreams.size(), 1u);
  EXPECT_EQ(seventh.MediaSources[0].MediaStreams[0].DeliveryUrl, "/clip00007.en.srt");
  EXPECT_EQ(seventh.ImageTags.at("Primary"), "/clip00007-poster.jpg");
  EXPECT_EQ(seventh.BackdropImageTags, (std::vector<std::string>{"/fanart.png"}));
  const BaseItem& first = page->Items.at(0);
  EXPECT_TRUE(first.MediaSources.at(0).MediaStreams.empty());
  // This video has no poster of its own, so it gets its own frame for one, but its backdrop is the
  // folder's fanart and not that frame.
  EXPECT_TRUE(first.ImageTags.at("Primary").starts_with("vthumb:"));
  EXPECT_EQ(first.BackdropImageTags, (std::vector<std::string>{"/fanart.png"}));
  // Search results carry sidecars as listed items do. The index is the same because the 400 kept
  // are the first in name order.
  EXPECT_EQ(found->Items.at(7).MediaSources.at(0).MediaStreams.size(), 1u);
}

// Years of watch state beside a big listing. The thumbnail switch was once read
// by copying the whole settings for every video, over ten seconds here.
TEST(HugeFolder, ThumbnailSwitchHoldsBesideYearsOfWatchState) {
  vesk::testing::TempDir dir{"filesource-watch"};
  {
    // Years of watch state, written as the store keeps it.
    std::string text = "{\"local_media\": {";
    for (int i = 0; i < 20000; ++i)
      text += fmt::format("{}\"smb:other|/v{}.mkv\": {{\"played\": true, \"last_played\": \"0001-01-01T00:00:00Z\"}}",
                          i ? "," : "", i);
    text += "}}";
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before the store opens it.
    std::ofstream(dir.path() + "/config.json") << text;
  }
  auto opened = config::Store::Open(dir.path() + "/config.json");
  // The status is checked first, because the test means nothing unless the large state was loaded.
  ASSERT_TRUE(opened.status.has_value()) << opened.status.error().Message();
  constexpr int kVideos = 6000;
  std::vector<Entry> listing;
  for (int i = 0; i < kVideos; ++i) {
    std::string name = fmt::format("clip{:05}.mp4", i);
    listing.push_back(Entry{"/" + name, name, false, 10, std::nullopt});
  }
  auto b = NewBackend(std::make_shared<ListingFS>(std::move(listing)), opened.store, "", "", "");
  vesk::Context ctx;

  auto page = b->GetItems(ctx, {});
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->Items.size(), static_cast<size_t>(kVideos));
  // The settings file does not mention the switch, so this also shows that remote thumbnails are
  // on by default.
  EXPECT_TRUE(page->Items[0].ImageTags.at("Primary").starts_with("vthumb:"));

  ASSERT_TRUE(opened.store->SetRemoteThumbnailsEnabled(false));
  page = b->GetItems(ctx, {});
  ASSERT_TRUE(page.has_value());
  // The switch, flipped in the store, reaches the existing backend. The listing holds no pictures,
  // so without frames no tag remains.
  EXPECT_TRUE(page->Items[0].ImageTags.empty());
}

}  // namespace
}  // namespace orvan::filesource
