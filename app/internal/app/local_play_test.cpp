// Local-file playback on folders made at test time: which paths resolve to
// videos, the queue of the first file's folder, the "local-open" task and the
// folder picker of the sign-in page.
#include "app/internal/app/local_play.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/localfs/localfs.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
namespace fs = std::filesystem;

// Checks path resolution, queue building and the app's open and folder-picker flows against real
// folders laid out for the tests. The queue tests pass file records, resolved or built by hand, to
// buildLocalPlaybackQueue over a file-source backend and compare item IDs, which are paths
// relative to that backend's folder. The app tests start an open or a pick, then step the harness
// until a player, a toast or a dialog request shows up. A test that started a player stops it and
// waits for shutdown before it opens again. The hook localResolvedHook lets a test act between the
// moment the files are resolved and the moment their folder is opened.
void touch(const std::string& path, const std::string& body = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << body;
}

// A folder of videos and things that are not playable files.
struct Folder {
  Folder() {
    // Mixed case tells the two orders apart: by bytes "C.webm" would come before "a.mp4", by
    // lower-cased path it comes after "b.MKV". The last name is not valid UTF-8, so it has to pass
    // through as raw bytes.
    for (const char* name : {"b.MKV", "a.mp4", "C.webm", "notes.txt", "disc.iso", "sub/d.mkv", "\xff\xfe.mkv"}) {
      touch(root() + "/" + name);
    }
    // Opening a FIFO for reading waits for a writer, so code that opened each candidate to look at
    // it would hang here.
    EXPECT_EQ(::mkfifo((root() + "/pipe.mkv").c_str(), 0600), 0);
    // The link's target is never made, so the name looks like a video while a stat that follows
    // the link fails.
    fs::create_symlink(root() + "/gone.mkv", root() + "/dangling.mkv");
    // A directory with a video's extension: the name alone must not decide what counts as a file.
    fs::create_directories(root() + "/folder.mkv");
    // A socket named like a video.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = root() + "/sock.mkv";
    // The path must fit sun_path with its closing zero. With a longer temp path no socket is made
    // and the socket case meets a missing path, which also resolves to nothing.
    if (sock.size() < sizeof(addr.sun_path)) {
      std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    ::close(fd);
    touch(other() + "/e.mkv");
  }
  std::string root() const { return dir.path() + "/films"; }
  std::string other() const { return dir.path() + "/other"; }
  // Members are initialised before the constructor's body runs, so root() and other() can already
  // be used there.
  vesk::testing::TempDir dir{"orvan-local"};
};

std::vector<std::string> names(const std::vector<resolvedLocalFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

using Names = std::vector<std::string>;

TEST(LocalFiles, WhichPathsResolve) {
  Folder f;
  const std::string r = f.root();
  // "Épisode 2" and "épisode 1".
  const std::string accents = f.dir.path() + "/accents";
  // By bytes the capital (C3 89) sorts before the small letter (C3 A9), which would put episode 2
  // first. Lower-casing beyond ASCII makes both names start alike, so the digit decides and
  // episode 1 comes first.
  for (const char* name : {"\xc3\x89pisode 2.mkv", "\xc3\xa9pisode 1.mkv"}) touch(accents + "/" + name);
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    Names want;
  };
  const Case kCases[] = {
      {"a folder: its videos by lower-cased path, no subfolders or odd files", {r},
       {"a.mp4", "b.MKV", "C.webm", "\xff\xfe.mkv"}},
      {"names that differ in the case of a letter beyond ASCII", {accents}, {"\xc3\xa9pisode 1.mkv", "\xc3\x89pisode 2.mkv"}},
      {"one file that is not a video still plays", {r + "/disc.iso"}, {"disc.iso"}},
      {"among several it is skipped", {r + "/disc.iso", r + "/a.mp4"}, {"a.mp4"}},
      {"a FIFO is never taken", {r + "/pipe.mkv"}, {}},
      {"nor a socket", {r + "/sock.mkv"}, {}},
      {"nor a device", {"/dev/null"}, {}},
      {"nor a dangling link", {r + "/dangling.mkv"}, {}},
      {"blank and missing paths", {"", "   ", r + "/missing.mkv"}, {}},
      {"a file URL", {"file://" + r + "/a.mp4"}, {"a.mp4"}},
      {"paths in their order", {r + "/b.MKV", f.other(), r + "/a.mp4"}, {"b.MKV", "e.mkv", "a.mp4"}},
      {"a relative name that is not there", {"no-such-video.mkv"}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(names(resolveLocalVideoFiles(vesk::Context::Background(), c.paths)), c.want) << c.name;
  }
  // The "/./" must be gone from both the absolute path and the folder, so that two spellings of
  // one file give equal records.
  const auto one = resolveLocalVideoFiles(vesk::Context::Background(), {r + "/./a.mp4"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (resolvedLocalFile{r + "/a.mp4", r, "a.mp4"}));
  // The context ends before the call, so even a folder full of videos gives nothing.
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  cancel();
  EXPECT_TRUE(resolveLocalVideoFiles(ctx, {r}).empty());
}

TEST(LocalFiles, ALargeFolder) {
  vesk::testing::TempDir dir("orvan-local-many");
  // Files are made in reverse, i = 0 giving v09999, so creation order cannot pass for sorting.
  // Five digits make name order equal number order. The empty body shows that a file with no
  // content still counts.
  for (int i = 0; i < 10000; ++i) touch(fmt::format("{}/v{:05}.mkv", dir.path(), 9999 - i), "");
  const auto got = resolveLocalVideoFiles(vesk::Context::Background(), {dir.path()});
  ASSERT_EQ(got.size(), 10000u);
  EXPECT_EQ(got.front().name, "v00000.mkv");
  EXPECT_EQ(got.back().name, "v09999.mkv");
}

// The backend's root is |dir|, so the file dir/b.MKV has the ID "/b.MKV". The folder must exist at
// the time of the call.
std::shared_ptr<emby::Backend> backendOver(const std::string& dir) {
  auto folder = localfs::NewFS(dir, "films");
  EXPECT_TRUE(folder) << dir;
  return filesource::NewBackend(*folder, nullptr, "local", "", "");
}

std::vector<std::string> ids(const ItemList& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it->ID);
  return out;
}

TEST(LocalFiles, TheQueueOfTheFirstFilesFolder) {
  Folder f;
  const std::string r = f.root();
  auto backend = backendOver(r);
  const auto ctx = vesk::Context::Background();
  auto resolve = [&](std::vector<std::string> paths) { return resolveLocalVideoFiles(ctx, paths); };

  // One file: the folder's listing, starting at the file.
  auto one = buildLocalPlaybackQueue(ctx, *backend, resolve({r + "/b.MKV"}));
  EXPECT_EQ(one.start.ID, "/b.MKV");
  ASSERT_LT(static_cast<size_t>(one.index), one.queue.size());
  EXPECT_EQ(one.queue[static_cast<size_t>(one.index)]->ID, "/b.MKV");
  // The bound covers a.mp4, b.MKV and C.webm without fixing whether the name that is not UTF-8
  // gets an item.
  EXPECT_GE(one.queue.size(), 3u);
  // Neither "sub" nor the directory "folder.mkv" may end up in the queue.
  for (const auto& it : one.queue) EXPECT_NE(it->Type, "Folder");

  // Several files: those of the first file's folder that the listing holds.
  auto several = buildLocalPlaybackQueue(ctx, *backend, resolve({r + "/C.webm", f.other() + "/e.mkv", r + "/a.mp4"}));
  // e.mkv lies in another folder and drops out. The rest keep the order in which they were given:
  // C before a, not sorted.
  EXPECT_EQ(ids(several.queue), (std::vector<std::string>{"/C.webm", "/a.mp4"}));
  EXPECT_EQ(several.index, 0);
  EXPECT_EQ(several.start.ID, "/C.webm");

  // A file the listing does not hold plays on its own item.
  auto iso = buildLocalPlaybackQueue(ctx, *backend, resolve({r + "/disc.iso"}));
  EXPECT_EQ(iso.start.ID, "/disc.iso");
  EXPECT_FALSE(iso.queue.empty());

  // A folder that is gone: the made-up item alone.
  auto gone = backendOver(f.other());
  // The folder goes away after the backend is made, because backendOver expects it to exist.
  fs::remove_all(f.other());
  // Built by hand, since resolving a path that no longer exists would give an empty list, which
  // buildLocalPlaybackQueue does not accept.
  resolvedLocalFile lost{f.other() + "/e.mkv", f.other(), "e.mkv"};
  auto alone = buildLocalPlaybackQueue(ctx, *gone, {lost});
  EXPECT_EQ(alone.start.ID, "/e.mkv");
  // With no listing to draw on, the item's fields come from the file name: "e.mkv" gives the name
  // "e" and the container "mkv".
  EXPECT_EQ(alone.start.Name, "e");
  EXPECT_EQ(alone.start.Type, "Movie");
  ASSERT_EQ(alone.start.MediaSources.size(), 1u);
  EXPECT_EQ(alone.start.MediaSources[0].Container, "mkv");
  EXPECT_EQ(alone.start.MediaSources[0].Path, "/e.mkv");
  EXPECT_TRUE(alone.start.MediaSources[0].SupportsDirectPlay);
  EXPECT_EQ(ids(alone.queue), std::vector<std::string>{"/e.mkv"});
  EXPECT_EQ(alone.index, 0);
}

// Where the file system tells Movie.mkv and movie.mkv apart, opening one of
// them must not play the other; a name given in another case still finds its file.
TEST(LocalFiles, NamesThatDifferOnlyInCase) {
  vesk::testing::TempDir dir("orvan-local-case");
  const std::string r = dir.path() + "/films";
  for (const char* name : {"Movie.mkv", "movie.mkv", "Solo.mkv"}) touch(r + "/" + name);
  // On such a file system the second touch reopened the first file, so there are no twins to tell
  // apart.
  if (fs::equivalent(r + "/Movie.mkv", r + "/movie.mkv")) GTEST_SKIP() << "case-insensitive file system";
  auto backend = backendOver(r);
  const auto ctx = vesk::Context::Background();
  struct Case {
    const char* name;
    std::vector<resolvedLocalFile> files;
    std::string start;
    std::vector<std::string> queue;  // empty: the whole folder
  };
  // Skips resolveLocalVideoFiles on purpose: "SOLO.MKV" is not on disk under that spelling, so it
  // would not resolve.
  auto file = [&](const std::string& name) { return resolvedLocalFile{r + "/" + name, r, name}; };
  const Case kCases[] = {
      {"one file, lower case", {file("movie.mkv")}, "/movie.mkv", {}},
      {"one file, capitalised", {file("Movie.mkv")}, "/Movie.mkv", {}},
      {"one file named in another case", {file("SOLO.MKV")}, "/Solo.mkv", {}},
      {"both twins", {file("movie.mkv"), file("Movie.mkv")}, "/movie.mkv", {"/movie.mkv", "/Movie.mkv"}},
  };
  for (const auto& c : kCases) {
    const auto got = buildLocalPlaybackQueue(ctx, *backend, c.files);
    EXPECT_EQ(got.start.ID, c.start) << c.name;
    ASSERT_LT(static_cast<size_t>(got.index), got.queue.size()) << c.name;
    EXPECT_EQ(got.queue[static_cast<size_t>(got.index)]->ID, c.start) << c.name;
    // An empty list in the table means the queue's contents go unchecked; the index must still
    // point at the start item.
    if (!c.queue.empty()) {
      EXPECT_EQ(ids(got.queue), c.queue) << c.name;
    }
  }
}

TEST(LocalFiles, LibraryNameOfAFolder) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case kCases[] = {{"/", "/"}, {"/srv/Movies", "Movies"}, {"/srv/Movies/", "Movies"}, {".", "."}};
  for (const auto& c : kCases) EXPECT_EQ(localFolderLibraryName(c.path), c.want) << c.path;
}

// Zero as long as there is no toaster, so a count taken before the first toast can be compared
// with a later one.
size_t toastCount(AppHarness& h) {
  auto* t = vesk::ui::toasterOf(h.engine());
  return t ? t->list.Peek().size() : 0;
}

// Joined as "Title: Description", the form the tables of expected toasts use; empty when there is
// none.
std::string lastToast(AppHarness& h) {
  auto* t = vesk::ui::toasterOf(h.engine());
  if (!t || t->list.Peek().empty()) return "";
  const auto& e = t->list.Peek().back();
  return e->t.Title + ": " + e->t.Description;
}

TEST(LocalFiles, OpenedFilesPlayAsAStandaloneOwnedPlayback) {
  Folder f;
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;
  // The blanks around the path and the file scheme both have to be removed before the file can be
  // found.
  a.HandleOpenFiles({"  file://" + f.root() + "/b.MKV  "});
  ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() != nullptr; }, 3000));
  auto s = a.player.Peek();
  EXPECT_EQ(s->Item.ID, "/b.MKV");
  EXPECT_TRUE(s->Standalone);
  EXPECT_TRUE(s->OwnsClient);
  ASSERT_TRUE(s->Client);
  EXPECT_EQ(s->Client->ServerType(), "local");
  EXPECT_FALSE(s->supportsTranscodeQuality());
  ASSERT_LT(static_cast<size_t>(s->QueueIndex), s->Queue.size());
  EXPECT_EQ(s->Queue[static_cast<size_t>(s->QueueIndex)]->ID, "/b.MKV");
  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* want;
  };
  const Case kCases[] = {
      {"nothing playable", {f.root() + "/notes.txt", f.root() + "/pipe.mkv"},
       "Cannot Open File: No playable video file found."},
  };
  for (const auto& c : kCases) {
    // Counted before the open, so a toast left from earlier cannot end the wait below.
    const size_t before = toastCount(h);
    a.playLocalPaths(c.paths);
    ASSERT_TRUE(h.StepUntil([&] { return toastCount(h) > before; }, 3000)) << c.name;
    EXPECT_EQ(lastToast(h), c.want) << c.name;
    EXPECT_FALSE(a.player.Peek()) << c.name;
  }

  // A newer open cancels one still resolving: only the second plays.
  a.playLocalPaths({f.root() + "/a.mp4"});
  a.playLocalPaths({f.root() + "/C.webm"});
  ASSERT_TRUE(h.StepUntil([&] { return a.player.Peek() != nullptr; }, 3000));
  // The condition never holds, so the loop runs for its full limit. That gives a late result of
  // the first open time to replace the player, which the next check would notice.
  h.StepUntil([] { return false; }, 50);
  EXPECT_EQ(a.player.Peek()->Item.ID, "/C.webm");
  a.stopPlayerSession(true, true);
  ASSERT_TRUE(a.WaitShutdown(5s));
}

// The first file's folder as it is on disk when the open reaches it: a folder
// that turned into a file or vanished after the files resolved says why in
// the toast, and a folder named with a closing space is not confused with
// the file of the trimmed name beside it.
TEST(LocalFiles, TheFirstFilesFolderWhenTheOpenReachesIt) {
  struct Case {
    const char* name;
    const char* folder;
    std::function<void(const std::string& dir)> change;  // on the task, after resolving
    std::string want_toast;                              // prefix; empty: plays
  };
  // The directory must go first, because an output stream cannot open a path that is a directory.
  auto to_file = [](const std::string& dir) {
    fs::remove_all(dir);
    touch(dir);
  };
  auto gone = [](const std::string& dir) { fs::remove_all(dir); };
  vesk::testing::TempDir base("orvan-local-folder");
  const Case kCases[] = {
      {"replaced by a file", "films", to_file, "Cannot Open File: \"" + base.path() + "/films\" is not a directory"},
      {"removed", "films", gone, "Cannot Open File: cannot access local folder: "},
      {"named with a closing space, a file of the trimmed name beside it", "films ",
       [&](const std::string&) { touch(base.path() + "/films"); }, ""},
  };
  for (const auto& c : kCases) {
    // The closing-space case removes "films " at its end but leaves the plain file "films" behind;
    // this clears it for any case that follows.
    fs::remove_all(base.path() + "/films");
    const std::string dir = base.path() + "/" + c.folder;
    touch(dir + "/a.mp4");
    AppHarness h;
    App& a = h.app();
    a.streamOpenings = false;
    const auto change = c.change;
    // Runs once the file has resolved but before its folder is opened, so resolving succeeds and
    // the open meets the changed disk. The hook holds copies, as it runs on the task.
    a.localResolvedHook = [change, dir] { change(dir); };
    const size_t before = toastCount(h);
    a.playLocalPaths({dir + "/a.mp4"});
    // Either outcome ends the wait, so a wrong one fails at once and shows its toast instead of
    // running into the limit.
    ASSERT_TRUE(h.StepUntil([&] { return toastCount(h) > before || a.player.Peek() != nullptr; }, 3000)) << c.name;
    if (c.want_toast.empty()) {
      ASSERT_TRUE(a.player.Peek()) << c.name << ": " << lastToast(h);
      EXPECT_EQ(a.player.Peek()->Item.ID, "/a.mp4") << c.name;
      ASSERT_TRUE(a.player.Peek()->Client) << c.name;
      // The item ID would be "/a.mp4" under either folder name. The planned URL holds the full
      // path, so it shows whether the closing space was kept.
      const auto plan = a.player.Peek()->Client->PlanMPVStreamWithAudio("/a.mp4", nullptr, "", "auto", 0, {});
      EXPECT_EQ(plan.URL, dir + "/a.mp4") << c.name << ": the file of the folder that was opened";
      a.stopPlayerSession(true, true);
    } else {
      EXPECT_TRUE(lastToast(h).starts_with(c.want_toast)) << c.name << ": " << lastToast(h);
      EXPECT_FALSE(a.player.Peek()) << c.name;
    }
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
    fs::remove_all(dir);
  }
}

// The last owner may let go of the App while an open is still resolving its
// files: the App then ends on that owner's thread, after the open's task,
// never on the task's worker, which its destructor waits for.
TEST(LocalFiles, AnOpenInFlightHoldsNoReferenceToTheApp) {
  vesk::testing::TempDir base("orvan-local-drop");
  touch(base.path() + "/films/a.mp4");
  // Made without the harness, so the test itself holds the reference it drops below.
  std::shared_ptr<App> a = App::New(nullptr, base.path() + "/images");
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // std::function needs a copyable callable. A shared_future can be copied into the lambda, a
  // plain future cannot.
  a->localResolvedHook = [&entered, released] {
    entered.set_value();
    released.wait();
  };
  a->playLocalPaths({base.path() + "/films/a.mp4"});
  // Waits until the task is inside the hook, so the drop is certain to happen with the open in
  // flight.
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  // The helper also gets |release|, since the blocked task has to be let go before a destructor
  // that waits for it can finish.
  EXPECT_TRUE(testing::DropEndsTheAppHere(a, release));
}

// The cast is to a reference, so it throws std::bad_cast when the running platform backend is not
// the headless one.
vesk::platform::headless::Backend& Headless() {
  return dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend());
}

TEST(LocalFiles, FolderPickerFillsTheSignInForm) {
  struct Case {
    const char* name;
    std::vector<std::string> chosen;
    std::string typed_user, typed_url;
    std::string want_url, want_user, want_default;
  };
  const Case kCases[] = {
      {"a folder names the library", {"/srv/Movies"}, "", "", "/srv/Movies", "Movies", ""},
      {"the root is named by its whole path", {"/"}, "", "/srv", "/", "/", "/srv"},
      {"a typed name stays", {"/srv/Movies"}, "Mine", "http://host", "/srv/Movies", "Mine", ""},
      {"a cancelled picker changes nothing", {}, "", "", "", "", ""},
  };
  for (const auto& c : kCases) {
    AppHarness h;
    App& a = h.app();
    a.loginUser.Set(c.typed_user);
    a.loginURL.Set(c.typed_url);
    a.loginErr.Set("old");
    const std::vector<std::string> chosen = c.chosen;
    // Has to be in place before the picker opens, because the headless dialog takes its answer
    // from here. An empty list stands for a cancelled dialog.
    vesk::onMain([chosen] { Headless().next_open_paths = chosen; });
    a.PickLocalFolderForLogin();
    std::optional<vesk::platform::OpenDialogOptions> asked;
    ASSERT_TRUE(h.StepUntil([&] {
      vesk::onMain([&] { asked = Headless().last_open_options; });
      return asked && asked->Title == "Choose Local Media Folder";
    })) << c.name;
    // The dialog has been asked for, but its answer still has to reach the form. A cancelled
    // picker changes nothing that could be waited for, so the loop runs for a fixed time.
    h.StepUntil([] { return false; }, 30);
    EXPECT_TRUE(asked->OpenDirectories) << c.name;
    EXPECT_EQ(asked->ButtonLabel, "Choose") << c.name;
    EXPECT_EQ(asked->DefaultPath, c.want_default) << c.name;
    if (c.chosen.empty()) {
      // A cancelled picker leaves even the old error standing, while a chosen folder clears it.
      EXPECT_EQ(a.loginErr.Peek(), "old") << c.name;
      EXPECT_EQ(a.loginURL.Peek(), c.typed_url) << c.name;
    } else {
      EXPECT_EQ(a.loginMode.Peek(), "local") << c.name;
      EXPECT_EQ(a.loginURL.Peek(), c.want_url) << c.name;
      EXPECT_EQ(a.loginUser.Peek(), c.want_user) << c.name;
      EXPECT_EQ(a.loginErr.Peek(), "") << c.name;
    }
    // Without this the next case's wait would end at once on this case's request, which has the
    // same title.
    vesk::onMain([] { Headless().last_open_options.reset(); });
  }
}

}  // namespace
}  // namespace orvan::app
