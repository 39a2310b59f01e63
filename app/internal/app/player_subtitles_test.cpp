// The subtitle cache: names, the download against a fixture server, the token
// rules and the cache folder's safety on a shared temporary folder.
#include "app/internal/app/player_subtitles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/emby/client.h"
#include "app/internal/plex/backend.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::app {
namespace {

using vesk::testing::FixtureServer;
using vesk::testing::TempDir;

// Exercises the subtitle cache from its pure naming functions up to the App's fetch tasks. The
// naming and plan tests need no server; the download tests share a fixture with a local server, a
// temporary folder and a logged-in backend, and count requests to tell a cache hit from a
// download. The last two tests drive an App through a harness, stepping it until posted work has
// run, and raise its counters to make a running fetch stale.
TEST(SubtitleCache, NamesAndPaths) {
  const std::string a = subtitleCachePath("/c", "http://Srv:8096/Videos/1/Subtitles/3/Stream.srt?api_key=x&t=1");
  EXPECT_EQ(a, subtitleCachePath("/c", "http://srv:8096/Videos/1/Subtitles/3/Stream.srt?api_key=y#f"));
  EXPECT_EQ(a, subtitleCachePath("/c", "HTTP://user:pw@SRV:8096/Videos/1/Subtitles/3/Stream.srt"));
  EXPECT_NE(a, subtitleCachePath("/c", "http://srv:8096/videos/1/subtitles/3/stream.srt"));
  EXPECT_NE(a, subtitleCachePath("/c", "https://srv:8096/Videos/1/Subtitles/3/Stream.srt"));
  const std::string name = vesk::BaseName(a);
  ASSERT_EQ(name.size(), 24u + 4u);
  EXPECT_EQ(name.substr(24), ".srt");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 24u);
  EXPECT_EQ(vesk::DirName(a), "/c");
  // Text that is no URL with a host is its own key.
  EXPECT_NE(subtitleCachePath("/c", "no host here"), subtitleCachePath("/c", "no host  here"));

  struct Ext {
    const char* url;
    const char* want;
  };
  // Upper case is lowered, the query is ignored, a dot in a folder name does not count, and an
  // unknown, missing or empty extension falls back to "srt".
  const Ext kExt[] = {
      {"http://s/a/b.ASS?x=.vtt", "ass"}, {"http://s/a/b.txt", "srt"},   {"http://s/a/b", "srt"},
      {"http://s/a.vtt/b", "srt"},         {"C:\\subs\\x.SSA", "ssa"},    {"http://s/x.smi", "smi"},
      {"http://s/x.lrc", "lrc"},           {"http://s/x.sub", "sub"},     {"", "srt"},
      {"http://s/x.", "srt"},
  };
  for (const auto& c : kExt) EXPECT_EQ(subtitleExtFromURL(c.url), c.want) << c.url;

  struct Origin {
    const char* a;
    const char* b;
    bool want;
  };
  // Scheme and host ignore case while path and query play no part; a differing port or scheme, or
  // a side without a host, makes the answer false.
  const Origin kOrigins[] = {
      {"HTTP://Srv:8096/x", "http://srv:8096/y?z", true}, {"http://srv:8096/x", "http://srv:8097/x", false},
      {"http://srv/x", "https://srv/x", false},           {"http://srv/x", "/relative", false},
      {"", "", false},                                     {"http://a/x", "http://b/x", false},
  };
  for (const auto& c : kOrigins) EXPECT_EQ(sameOriginURL(c.a, c.b), c.want) << c.a << " " << c.b;

  struct Same {
    const char* a;
    const char* b;
    bool want;
  };
  // Separators, "." and "..", doubled separators and letter case may differ within one path. An
  // empty path equals nothing, which the last two rows pin down.
  const Same kSame[] = {
      {"C:/Subs/./x.srt", "c:\\subs\\x.SRT", true},
      {"/tmp/a/../b//x.srt", "\\tmp\\b\\x.srt", true},
      {"/tmp/ÄRGER.srt", "/tmp/ärger.srt", true},
      {"/tmp/straße.srt", "/tmp/STRASSE.srt", true},  // full folding, not simple
      {"/tmp/a.srt", "/tmp/b.srt", false},
      {"", "", false},
      {"/x.srt", "", false},
  };
  for (const auto& c : kSame) EXPECT_EQ(sameSubPath(c.a, c.b), c.want) << c.a << " " << c.b;
}

// Each test gets its own server and temporary folder, so cached files and request counts do not
// leak from one to the next.
class SubtitleFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = FixtureServer::Start();
    // Only the name is set; the folder is not created, so a first fetch has to make it. Tests that
    // need a special folder create it themselves.
    folder_ = vesk::JoinPath(dir_.path(), "subs");
    emby_ = emby::Client::NewClient(srv_->Url(), "dev");
    emby_->SetSession(srv_->Url(), "u1", "alice", "emby-tok", "sid", "Den");
  }

  // Without a backend argument the Emby one is used, so this helper does not cover a fetch with a
  // null backend; the App tests below do.
  vesk::Result<std::string> fetch(const std::string& url, std::shared_ptr<emby::Backend> backend = nullptr) {
    emby::ExternalSubtitle sub;
    sub.StreamIndex = 3;
    sub.URL = url;
    return fetchSubtitleToLocalCache(vesk::Context::Background(), backend ? backend : emby_, folder_, sub);
  }

  // Cache files and temporary files left in the folder.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code overload gives an empty list when the folder does not exist, instead of
    // throwing.
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) out.push_back(e.path().filename());
    return out;
  }

  TempDir dir_{"orvan-subs"};
  std::unique_ptr<FixtureServer> srv_;
  std::string folder_;
  std::shared_ptr<emby::Backend> emby_;
};

TEST_F(SubtitleFetch, DownloadsOnceAndReportsEachFailure) {
  srv_->On("GET", "/ok.srt").Body("1\n00:00:01,000 --> 00:00:02,000\nhi\n");
  auto got = fetch(srv_->Url("/ok.srt?api_key=a"));
  ASSERT_TRUE(got) << got.error().Message();
  // The expected name is computed from the URL without its query, which shows that the token took
  // no part in it.
  EXPECT_EQ(*got, subtitleCachePath(folder_, srv_->Url("/ok.srt")));
  EXPECT_EQ(*vesk::files::ReadFile(*got), "1\n00:00:01,000 --> 00:00:02,000\nhi\n");
  // Another token in the query: the same file, no second request.
  ASSERT_TRUE(fetch(srv_->Url("/ok.srt?api_key=b")));
  EXPECT_EQ(srv_->RequestsTo("/ok.srt").size(), 1u);
  EXPECT_EQ(cachedSubtitlePath(folder_, srv_->Url("/ok.srt")), *got);

  // Exactly the permitted size. One byte more must fail below, and the same text alone must pass
  // at the end of the test.
  const std::string huge(kMaxSubtitleBytes, 'x');
  srv_->On("GET", "/404.srt").Status(404).Body("gone");
  srv_->On("GET", "/empty.srt").Body("");
  srv_->On("GET", "/big.srt").ServeBytes(huge + "y");
  struct Case {
    const char* name;
    std::string url;
    std::string want;
  };
  // The first three reach the server and fail on its answer; the other four are refused from the
  // URL alone, before any folder or request.
  const Case kCases[] = {
      {"not found", srv_->Url("/404.srt"), "subtitle HTTP 404"},
      {"empty body", srv_->Url("/empty.srt"), "empty subtitle response"},
      {"one byte too many", srv_->Url("/big.srt"), "subtitle file too large"},
      {"empty URL", "", "empty subtitle URL"},
      {"local file", "file:///etc/passwd", "unsupported subtitle URL scheme \"file\""},
      {"no host", "http:///x.srt", "subtitle URL has no host"},
      {"no URL", "%zz", "invalid subtitle URL"},
  };
  for (const auto& c : kCases) {
    auto r = fetch(c.url);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
  // Only the good file is there: no temporary file, no partial file.
  EXPECT_EQ(files(), std::vector<std::string>{vesk::BaseName(*got)});

  // The limit itself is allowed, which guards against an off-by-one in the size check.
  srv_->On("GET", "/exact.srt").ServeBytes(huge);
  auto exact = fetch(srv_->Url("/exact.srt"));
  ASSERT_TRUE(exact) << exact.error().Message();
  EXPECT_EQ(std::filesystem::file_size(*exact), static_cast<uintmax_t>(kMaxSubtitleBytes));
}

TEST_F(SubtitleFetch, EmptyCacheFileIsFetchedAgainAndCancelLeavesNothing) {
  srv_->On("GET", "/a.srt").Body("again");
  ASSERT_TRUE(vesk::files::MakeDirs(dir_.path()));
  ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  const std::string path = subtitleCachePath(folder_, srv_->Url("/a.srt"));
  // Leaves a file of 0 bytes under the cache name. It must count as a miss and be replaced by the
  // download, not handed to the player.
  std::ofstream(path).close();
  EXPECT_EQ(cachedSubtitlePath(folder_, srv_->Url("/a.srt")), "");
  auto got = fetch(srv_->Url("/a.srt"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*vesk::files::ReadFile(path), "again");

  // The server would wait 30 seconds, so the caller's 200 milliseconds must end the fetch, well
  // before the download's own limit of 120 seconds.
  srv_->On("GET", "/stall.srt").StallBeforeHeaders(std::chrono::seconds(30));
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), std::chrono::milliseconds(200));
  emby::ExternalSubtitle sub;
  sub.URL = srv_->Url("/stall.srt");
  auto r = fetchSubtitleToLocalCache(ctx, emby_, folder_, sub);
  cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsDeadline()) << r.error().Message();
  // The one file is the cached "/a.srt"; the cancelled fetch got no body and so wrote no temporary
  // file.
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(SubtitleFetch, TokenGoesOnlyToTheServersOrigin) {
  srv_->On("GET", "/t.srt").Body("t");
  // The same server reached under another host name counts as another origin, so one fixture can
  // play both sides of the redirect.
  srv_->On("GET", "/moved.srt").Redirect(302, srv_->LocalhostUrl("/t.srt?r=1"));
  auto plex = plex::Backend::NewBackendWithStore(srv_->Url(), "dev", nullptr);
  plex->SetSession(srv_->Url(), "plex-bob", "bob", "plex-tok", "mid", "Den");
  struct Case {
    const char* name;
    std::shared_ptr<emby::Backend> backend;
    std::string url;
    const char* header;
    const char* want;
  };
  const Case kCases[] = {
      {"emby, own origin", emby_, srv_->Url("/t.srt?a=1"), "X-Emby-Token", "emby-tok"},
      {"plex, own origin", plex, srv_->Url("/t.srt?a=2"), "X-Plex-Token", "plex-tok"},
      {"another origin", emby_, srv_->LocalhostUrl("/t.srt?a=3"), "X-Emby-Token", ""},
  };
  for (const auto& c : kCases) {
    srv_->ClearRequests();
    // Needed because the query is not part of the cache name: "?a=1" and "?a=2" share a file, and
    // the second case would otherwise be served from disk with no request to look at.
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(fetch(c.url, c.backend)) << c.name;
    const auto req = srv_->LastRequest();
    EXPECT_EQ(req.Header(c.header), c.want) << c.name;
    // The header of the other server type must be absent too, so a token is not sent under both
    // names.
    const std::string_view other = std::string_view(c.header) == "X-Emby-Token" ? "X-Plex-Token" : "X-Emby-Token";
    EXPECT_EQ(req.Header(other), "") << c.name;
  }

  // A redirect to another origin carries neither token there.
  for (const auto& backend : {emby_, std::shared_ptr<emby::Backend>(plex)}) {
    srv_->ClearRequests();
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(fetch(srv_->Url("/moved.srt"), backend));
    const auto reqs = srv_->Requests();
    // The first request is for the redirecting address on the server's own origin, the second for
    // the target on the other one.
    ASSERT_EQ(reqs.size(), 2u);
    // Shows that a token was sent at first; without this the two checks below would also pass if
    // none had ever been set.
    EXPECT_TRUE(!reqs[0].Header("X-Emby-Token").empty() || !reqs[0].Header("X-Plex-Token").empty());
    EXPECT_EQ(reqs[1].Header("X-Emby-Token"), "");
    EXPECT_EQ(reqs[1].Header("X-Plex-Token"), "");
  }
}

TEST_F(SubtitleFetch, RefusesAFolderOrFileAnotherUserCouldPlant) {
  srv_->On("GET", "/p.srt").Body("real");
  const std::string url = srv_->Url("/p.srt");
  ASSERT_TRUE(vesk::files::MakeDirs(dir_.path()));

  // A folder others may write: planted files are not used, nothing is fetched into it.
  ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask, so the write bits for group and others have to be set
  // separately.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  { std::ofstream(subtitleCachePath(folder_, url)) << "planted"; }
  // The planted file is regular and not empty, so only the folder check can turn it down.
  EXPECT_EQ(cachedSubtitlePath(folder_, url), "");
  auto r = fetch(url);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("is not a private folder of this user"), std::string::npos)
      << r.error().Message();
  std::filesystem::remove_all(folder_);

  // The folder's name is a link to somewhere else.
  const std::string elsewhere = vesk::JoinPath(dir_.path(), "elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  // The link leads to a folder that would pass by itself. It fails because lstat looks at the
  // link, and the empty target shows that nothing was written through it.
  ASSERT_EQ(::symlink(elsewhere.c_str(), folder_.c_str()), 0);
  EXPECT_FALSE(fetch(url));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  ASSERT_EQ(::unlink(folder_.c_str()), 0);

  // A link, or a FIFO, under the cache name in a private folder: not followed, not opened.
  ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  const std::string target = vesk::JoinPath(dir_.path(), "secret.txt");
  { std::ofstream(target) << "secret"; }
  // Here the folder is accepted and the entry is the problem: the link points at a regular file
  // with content, which following it would wrongly report as usable.
  ASSERT_EQ(::symlink(target.c_str(), subtitleCachePath(folder_, url).c_str()), 0);
  EXPECT_EQ(cachedSubtitlePath(folder_, url), "");
  r = fetch(url);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("is not a regular file"), std::string::npos) << r.error().Message();
  EXPECT_EQ(*vesk::files::ReadFile(target), "secret");
  // Covers all the refusals so far: each came before a request was sent.
  EXPECT_EQ(srv_->RequestsTo("/p.srt").size(), 0u);

  // A fresh folder is made private.
  std::filesystem::remove_all(folder_);
  // With the folder gone, the same URL succeeds, so the refusals came from what stood on disk.
  ASSERT_TRUE(fetch(url));
  struct stat st {};
  ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SubtitleCache, StartupPlan) {
  TempDir dir("orvan-subs");
  const std::string folder = vesk::JoinPath(dir.path(), "subs");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto entry = [](int index, bool select) {
    mpv::ExternalSub e;
    e.StreamIndex = index;
    e.URL = fmt::format("http://srv/Videos/1/Subtitles/{}/Stream.srt", index);
    e.Title = fmt::format("t{}", index);
    e.Select = select;
    return e;
  };
  // Covers the four combinations that matter: cached, selected first, selected second, and neither
  // cached nor selected. Only the first gets a file.
  const std::vector<mpv::ExternalSub> subs = {entry(1, false), entry(2, true), entry(3, true), entry(4, false)};
  const std::string cached = subtitleCachePath(folder, subs[0].URL);
  { std::ofstream(cached) << "x"; }

  auto direct = prepareHLSStartupSubs(folder, "DirectPlay", subs);
  EXPECT_EQ(direct.immediateSubs.size(), 4u);
  EXPECT_TRUE(direct.initialPaths.empty());
  EXPECT_FALSE(direct.deferredSub);

  auto plan = prepareHLSStartupSubs(folder, "Transcode", subs);
  ASSERT_EQ(plan.immediateSubs.size(), 1u);
  // The URL now is the local path, while the title is carried over from the original entry.
  EXPECT_EQ(plan.immediateSubs[0].URL, cached);
  EXPECT_EQ(plan.immediateSubs[0].Title, "t1");
  EXPECT_EQ(plan.initialPaths, (std::map<int64_t, std::string>{{1, cached}}));
  ASSERT_TRUE(plan.deferredSub);
  EXPECT_EQ(plan.deferredSub->StreamIndex, 2);  // the first selected one not cached
  EXPECT_EQ(plan.deferredSub->URL, subs[1].URL);
}

// The deferred fetch of a playback's selected subtitle lands in the session
// only while nothing newer was asked for.
TEST(SubtitleCache, DeferredFetchAppliesOnlyWhileCurrent) {
  auto srv = FixtureServer::Start();
  // The delay keeps this fetch running while the test raises subLoadSeq further down.
  srv->On("GET", "/late.srt").Body("late").StallBeforeHeaders(std::chrono::milliseconds(300));
  srv->On("GET", "/now.srt").Body("now");
  TempDir dir("orvan-subs");
  testing::AppHarness h;
  App& a = h.app();
  a.cacheDir = dir.path();
  auto rec = std::make_shared<playerSession>();
  // The session's key and playSeq must be equal, or the posted result would be dropped as
  // belonging to another playback.
  rec->SessionKey = ++a.playSeq;
  rec->loadedSubPaths = std::make_shared<syncedSubPaths>();
  a.player.Set(rec);

  emby::ExternalSubtitle late;
  late.StreamIndex = 5;
  late.URL = srv->Url("/late.srt");
  auto [late_load, late_result] = a.startHLSDeferredSubFetch(nullptr, late);
  a.playerSubTarget.Set(5);
  a.playerSubLoading.Set(5);
  a.attachHLSDeferredSubResult(rec->SessionKey, late_load, late_result, late);
  ++a.subLoadSeq;  // the user chose another subtitle meanwhile
  // The download itself succeeds and its file is cached; only applying it to the session is held
  // back.
  ASSERT_TRUE(late_result.get().localPath.size() > 0);
  // The condition is never true, so this just steps the App to its bound and gives a wrongly
  // posted result the chance to show.
  h.StepUntil([] { return false; }, 20);
  EXPECT_EQ(rec->loadedSubPath(5), "") << "a superseded fetch was applied";
  // Still 5 because a stale result leaves the marker to whoever made it stale; here the test only
  // raised the counter and set nothing new.
  EXPECT_EQ(a.playerSubLoading.Peek(), 5);

  emby::ExternalSubtitle now;
  now.StreamIndex = 6;
  now.URL = srv->Url("/now.srt");
  auto [load, result] = a.startHLSDeferredSubFetch(nullptr, now);
  a.playerSubLoading.Set(6);
  a.attachHLSDeferredSubResult(rec->SessionKey, load, result, now);
  // A new fetch takes a new load number, so the raised counter does not stand in its way.
  ASSERT_TRUE(h.StepUntil([&] { return !rec->loadedSubPath(6).empty(); }, 500));
  EXPECT_EQ(rec->loadedSubPath(6), subtitleCachePath(a.subtitleCacheDir(), now.URL));
  EXPECT_EQ(a.playerSubLoading.Peek(), -1);

  // A failure returns the target to neutral and shows nothing.
  emby::ExternalSubtitle gone;
  gone.StreamIndex = 7;
  // No answer is set up for this path, so the fetch fails.
  gone.URL = srv->Url("/missing.srt");
  auto [gone_load, gone_result] = a.startHLSDeferredSubFetch(nullptr, gone);
  a.playerSubTarget.Set(7);
  a.attachHLSDeferredSubResult(rec->SessionKey, gone_load, gone_result, gone);
  ASSERT_TRUE(h.StepUntil([&] { return a.playerSubTarget.Peek() == -2; }, 500));
  EXPECT_EQ(rec->loadedSubPath(7), "");
}

// A subtitle the user picks: the message tells how it went, and a load that
// another one replaced changes nothing.
TEST(SubtitleCache, OnDemandLoadTellsTheUser) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/pick.srt").Body("pick");
  srv->On("GET", "/slow.srt").Body("slow").StallBeforeHeaders(std::chrono::milliseconds(300));
  TempDir dir("orvan-subs");
  testing::AppHarness h;
  App& a = h.app();
  a.cacheDir = dir.path();
  auto rec = std::make_shared<playerSession>();
  rec->SessionKey = ++a.playSeq;
  rec->loadedSubPaths = std::make_shared<syncedSubPaths>();
  a.player.Set(rec);
  std::vector<std::string> shown;
  // Collects the messages by reference, so the vector must outlive the loads started below.
  auto message = [&shown](const std::string& text) { shown.push_back(text); };

  emby::ExternalSubtitle pick;
  pick.StreamIndex = 2;
  pick.Title = "English";
  pick.URL = srv->Url("/pick.srt");
  a.loadHLSSubtitleAsync(rec->SessionKey, nullptr, true, message, pick);
  // Both are set before the call returns, with no step of the App in between.
  EXPECT_EQ(a.playerSubLoading.Peek(), 2);
  EXPECT_EQ(a.playerSubTarget.Peek(), 2);
  ASSERT_TRUE(h.StepUntil([&] { return !shown.empty(); }, 500));
  EXPECT_EQ(shown, std::vector<std::string>{"Subtitles: English"});
  EXPECT_FALSE(rec->loadedSubPath(2).empty());
  EXPECT_EQ(a.playerSubLoading.Peek(), -1);

  shown.clear();
  emby::ExternalSubtitle bad = pick;
  bad.StreamIndex = 5;
  // Refused by the scheme check, so the failure needs no server.
  bad.URL = "ftp://srv/x.srt";
  a.loadHLSSubtitleAsync(rec->SessionKey, nullptr, true, message, bad);
  ASSERT_TRUE(h.StepUntil([&] { return !shown.empty(); }, 500));
  EXPECT_EQ(shown, std::vector<std::string>{"Failed to load subtitle"});
  EXPECT_EQ(a.playerSubTarget.Peek(), -2);

  shown.clear();
  emby::ExternalSubtitle slow = pick;
  slow.StreamIndex = 7;
  slow.URL = srv->Url("/slow.srt");
  // The next call raises subLoadSeq while the server still holds this answer back, so the slow
  // load is stale when it ends and must neither show a message nor record a path.
  a.loadHLSSubtitleAsync(rec->SessionKey, nullptr, true, message, slow);
  a.loadHLSSubtitleAsync(rec->SessionKey, nullptr, true, message, pick);  // replaces it
  ASSERT_TRUE(h.StepUntil([&] { return !shown.empty(); }, 500));
  // Goes on stepping after the first message, so a late one from the replaced load would be caught
  // by the comparison below.
  h.StepUntil([] { return false; }, 40);
  EXPECT_EQ(shown, std::vector<std::string>{"Subtitles: English"});
  EXPECT_EQ(rec->loadedSubPath(7), "");
}

}  // namespace
}  // namespace orvan::app
