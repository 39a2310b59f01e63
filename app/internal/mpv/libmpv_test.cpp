/*
 * Checks how candidates are listed and classified, how libraries are loaded, and how the version
 * and install folder are formed. The loading tests fill a temporary folder with links to the
 * system libmpv or with stub libraries whose paths come from the ORVAN_MPV_STUB_ macros, then
 * search it into a table they own. The Loader test has its own instance, while the Info test goes
 * through the process-wide one. A small table test for Snapshot closes the set.
 */
#include "app/internal/mpv/libmpv.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/internal/mpv/snapshot.h"

namespace orvan::mpv {
namespace {

namespace fs = std::filesystem;

// Tests that link to this file need libmpv installed at exactly this path. It is absolute, so a
// link to it resolves from any temporary folder.
constexpr const char* kSystemLibmpv = "/usr/lib/x86_64-linux-gnu/libmpv.so.2";

// Owns one fresh folder for the length of a test. remove_all deletes links rather than their
// targets, so the system library survives the cleanup.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvan-libmpv-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(CandidatePathsFor, FolderNamesThenBareNamesWithoutRepeats) {
  // The empty folder and the second "/opt/app/lib" must leave no trace: three folders with two
  // names each, plus two bare names, make eight entries.
  auto got = CandidatePathsFor({"/opt/app", "/opt/app/lib", "", "/opt/app/lib", "/home/u/.local/share/vesk-emby/lib"});
  std::vector<std::string> want = {
      "/opt/app/libmpv.so.2",     "/opt/app/libmpv.so.1",
      "/opt/app/lib/libmpv.so.2", "/opt/app/lib/libmpv.so.1",
      "/home/u/.local/share/vesk-emby/lib/libmpv.so.2", "/home/u/.local/share/vesk-emby/lib/libmpv.so.1",
      "libmpv.so.2",              "libmpv.so.1",
  };
  EXPECT_EQ(got, want);
}

// A relative folder or name would be resolved against the working folder, where
// anyone who can drop a file could plant a library.
TEST(CandidatePathsFor, RelativeFoldersAreDropped) {
  auto got = CandidatePathsFor({"vesk-emby/lib", "./lib", "/opt/app"});
  // Only one of the three folders is absolute, so two full paths and the two bare names remain.
  std::vector<std::string> want = {"/opt/app/libmpv.so.2", "/opt/app/libmpv.so.1", "libmpv.so.2", "libmpv.so.1"};
  EXPECT_EQ(got, want);
}

TEST(SearchFor, Table) {
  struct Case {
    const char* candidate;
    LibrarySearch want;
  };
  constexpr Case kCases[] = {
      {"/opt/app/libmpv.so.2", LibrarySearch::kExactPath},
      {"libmpv.so.2", LibrarySearch::kSafeFolders},
      {"./libmpv.so.2", LibrarySearch::kRefused},
      {"lib/libmpv.so.2", LibrarySearch::kRefused},
      {"C:libmpv-2.dll", LibrarySearch::kRefused},
      {"..", LibrarySearch::kRefused},
      {"", LibrarySearch::kRefused},
  };
  // "C:libmpv-2.dll" is refused for its colon on this platform too, although it has no separator.
  for (const auto& c : kCases) EXPECT_EQ(SearchFor(c.candidate), c.want) << c.candidate;
}

// A working library in the working folder, named relatively, must not load.
TEST(LoadLibraryFrom, RelativeCandidateInTheWorkingFolderIsNotLoaded) {
  TempDir dir;
  fs::create_directory(dir.path() + "/lib");
  // The link leads to a loadable library, so a failure here cannot be put down to a missing file.
  fs::create_symlink(kSystemLibmpv, dir.path() + "/lib/libmpv.so.2");
  auto old = fs::current_path();
  fs::current_path(dir.path());
  std::unique_ptr<Api> owner;
  auto r = LoadLibraryFrom({"lib/libmpv.so.2", "./lib/libmpv.so.2"}, &owner);
  // The working folder belongs to the whole process, so it is restored before an assertion can
  // leave the test.
  fs::current_path(old);
  ASSERT_FALSE(r) << r->path;
  // Refused names record no error of their own, so the search ends in the plain not-found failure.
  EXPECT_TRUE(IsLibraryNotFound(r.error()));
}

TEST(TrustedAutoLoadDirs, ExecutableFolderItsLibThenInstallFolder) {
  auto dirs = TrustedAutoLoadDirs();
  // Must be an ASSERT, since the lines below index three entries.
  ASSERT_EQ(dirs.size(), 3u);
  // The kernel's link to the running binary gives the expected folder independently of the code
  // under test.
  std::string exe_dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(dirs[0], exe_dir);
  EXPECT_EQ(dirs[1], exe_dir + "/lib");
  EXPECT_EQ(dirs[2], DefaultInstallDir());
}

// An absolute XDG_DATA_HOME is used as it is; without one, the folder is built from HOME plus
// .local/share.
TEST(DefaultInstallDir, FollowsTheUserDataFolder) {
  std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/data/u", 1);
  EXPECT_EQ(DefaultInstallDir(), "/data/u/vesk-emby/lib");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DefaultInstallDir(), "/home/u/.local/share/vesk-emby/lib");
  ::setenv("HOME", home.c_str(), 1);
  if (!old_xdg.empty()) ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
}

// A relative data folder would make the install folder depend on the working folder, so such a
// value counts as unset. HOME is fixed first, which gives the three fallback rows the same
// expected path.
TEST(DefaultInstallDir, RelativeOrEmptyDataFolderIsPassedOver) {
  std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/u", 1);
  struct Case {
    const char* xdg;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"", "/home/u/.local/share/vesk-emby/lib"},
      {"data", "/home/u/.local/share/vesk-emby/lib"},
      {"./share", "/home/u/.local/share/vesk-emby/lib"},
      {"/data/u", "/data/u/vesk-emby/lib"},
  };
  for (const auto& c : kCases) {
    ::setenv("XDG_DATA_HOME", c.xdg, 1);
    EXPECT_EQ(DefaultInstallDir(), c.want) << c.xdg;
  }
  ::setenv("HOME", home.c_str(), 1);
  // An empty saved value covers both unset and set to nothing; the first row shows that the two
  // lead to the same folder.
  if (old_xdg.empty()) {
    ::unsetenv("XDG_DATA_HOME");
  } else {
    ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
  }
}

// Neither file exists, so both are skipped before anything is opened and the message carries no
// appended cause.
TEST(LoadLibraryFrom, NothingToTryIsNotFound) {
  TempDir dir;
  std::unique_ptr<Api> owner;
  auto r = LoadLibraryFrom({dir.path() + "/libmpv.so.2", dir.path() + "/libmpv.so.1"}, &owner);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "libmpv shared library not found");
  EXPECT_TRUE(IsLibraryNotFound(r.error()));
}

// A library lacking mpv_wakeup must be released before the next name of the
// same folder is tried, so that only one libmpv stays loaded.
TEST(LoadLibraryFrom, LibraryMissingAFunctionIsReleasedAndTheNextTried) {
  TempDir dir;
  // The stub takes the name that is tried first, so the search has to open and reject it before it
  // reaches the link.
  fs::copy_file(ORVAN_MPV_STUB_NOWAKEUP, dir.path() + "/libmpv.so.2");
  fs::create_symlink(kSystemLibmpv, dir.path() + "/libmpv.so.1");
  std::unique_ptr<Api> owner;
  auto r = LoadLibraryFrom(CandidatePathsFor({dir.path()}), &owner);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->path, dir.path() + "/libmpv.so.1");
  EXPECT_NE(r->api->renderContextCreate, nullptr);
  // RTLD_NOLOAD returns a handle only for a library already in the process, so null shows that the
  // rejected one was closed.
  EXPECT_EQ(::dlopen((dir.path() + "/libmpv.so.2").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the stand-in stayed loaded";
}

// The first file opens but fails to bind, and the second does not exist. The absent file must not
// overwrite the recorded cause, so the message still names mpv_wakeup.
TEST(LoadLibraryFrom, AllFailingNamesTheLastFailure) {
  TempDir dir;
  fs::copy_file(ORVAN_MPV_STUB_NOWAKEUP, dir.path() + "/libmpv.so.2");
  std::unique_ptr<Api> owner;
  auto r = LoadLibraryFrom({dir.path() + "/libmpv.so.2", dir.path() + "/libmpv.so.1"}, &owner);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("libmpv shared library not found: ")) << r.error().Message();
  EXPECT_NE(r.error().Message().find("mpv_wakeup"), std::string::npos) << r.error().Message();
  EXPECT_TRUE(IsLibraryNotFound(r.error()));
}

// Null render slots must not fail the binding. Only the second name exists in the folder, so the
// first is passed over, and the full path is found before any bare name is tried.
TEST(LoadLibraryFrom, ClientFunctionsWithoutRenderInterfaceLoad) {
  TempDir dir;
  fs::copy_file(ORVAN_MPV_STUB_NORENDER, dir.path() + "/libmpv.so.1");
  std::unique_ptr<Api> owner;
  auto r = LoadLibraryFrom(CandidatePathsFor({dir.path()}), &owner);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->path, dir.path() + "/libmpv.so.1");
  EXPECT_EQ(r->api->renderContextCreate, nullptr);
  EXPECT_EQ(r->api->renderContextFree, nullptr);
  EXPECT_EQ(FormatApiVersion(r->api->clientAPIVersion()), "libmpv API 2.3");
}

// Loader takes a plain function pointer, which cannot carry a captured folder, so the folder
// travels through this global. It has to be set before EnsureLoaded is called.
std::string g_loader_dir;
std::vector<std::string> LoaderCandidates() {
  return {g_loader_dir + "/libmpv.so.2", g_loader_dir + "/libmpv.so.1"};
}

TEST(Loader, FailedSearchIsRepeatedAtTheNextUse) {
  TempDir dir;
  g_loader_dir = dir.path();
  Loader loader(&LoaderCandidates);
  auto first = loader.EnsureLoaded();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "libmpv shared library not found");
  // The library appears only after the first failure, and the same Loader must now find it.
  fs::create_symlink(kSystemLibmpv, dir.path() + "/libmpv.so.2");
  auto second = loader.EnsureLoaded();
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->path, dir.path() + "/libmpv.so.2");
  // Once loaded, the same table stays even when the file goes away.
  fs::remove(dir.path() + "/libmpv.so.2");
  auto third = loader.EnsureLoaded();
  ASSERT_TRUE(third);
  // A new search would fail, as the file is gone; the equal pointer shows that the stored table
  // was returned.
  EXPECT_EQ(third->api, second->api);
}

// A bare name as the path means the system search found the library, so this holds only while the
// executable's folder, its lib folder and the install folder contain no libmpv.
TEST(Info, ReportsTheSystemLibrary) {
  LibInfo info = Info();
  ASSERT_TRUE(info.available);
  EXPECT_EQ(info.path, "libmpv.so.2");
  EXPECT_TRUE(info.version.starts_with("libmpv API 2.")) << info.version;
}

// The second value shows that a three-digit minor number stays clear of the major one.
TEST(FormatApiVersion, SplitsMajorAndMinor) {
  EXPECT_EQ(FormatApiVersion((2UL << 16) | 3), "libmpv API 2.3");
  EXPECT_EQ(FormatApiVersion((1UL << 16) | 109), "libmpv API 1.109");
}

// The rows pin a prefix match that ignores case and surrounding spaces: "  SPDIF-eac3 " counts,
// while "s16-spdif" does not, because the word is not at its start.
TEST(AudioPassthroughActive, Table) {
  struct Case {
    const char* format;
    bool want;
  };
  constexpr Case kCases[] = {
      {"spdif-ac3", true}, {"  SPDIF-eac3 ", true}, {"Spdif", true},
      {"", false},         {"floatp", false},       {"s16-spdif", false},
  };
  for (const auto& c : kCases) {
    Snapshot s;
    s.AudioOutFormat = c.format;
    EXPECT_EQ(s.AudioPassthroughActive(), c.want) << c.format;
  }
}

}  // namespace
}  // namespace orvan::mpv
