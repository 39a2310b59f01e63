/*
 * Runs the swap on real folders and checks what ends up in the install, staging and
 * previous-version folders, also after injected failures. A layout supplies the folders, its
 * helpers fill them, and its swap calls swapFiles; faultScope and logScope take over the
 * process-wide rename hook and log sink for one scope. Further tests cover which aside entries
 * count as leftovers, and the relaunch, which starts real processes and looks at the files they
 * write.
 */
#include "framework/update_swap.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/archive.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

std::string get(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> listOf(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> fileList(const fs::path& dir) {
  return update::ParseFileList(get(dir / ".vesk-files"));
}

// An install folder, a staging folder and a place for the previous version.
struct layout {
  testing::TempDir tmp{"vesk-swap"};
  fs::path install = fs::path(tmp.path()) / "app";
  fs::path staging = fs::path(tmp.path()) / "stage";
  fs::path previous = install / ".vesk-previous";
  layout() {
    fs::create_directories(install);
    fs::create_directories(staging);
  }
  // The list names just these entries, so a file put there by other means is not owned by the
  // version. ASSERT_TRUE ends this helper alone, not the calling test.
  void installed(const std::vector<std::string>& names, const std::string& tag = "old") {
    for (const std::string& n : names) put(install / n, tag + " " + n);
    ASSERT_TRUE(update::WriteFileList(install.string(), names));
  }
  void stage(const std::vector<std::string>& names) {
    for (const std::string& n : names) put(staging / n, "new " + n);
  }
  Status swap(const std::string& exe = "") {
    return swapFiles(staging.string(), install.string(), previous.string(), exe);
  }
};

// Clears the hook even when an ASSERT leaves the test early. Whatever the hook captures by
// reference must be declared before this object, so that it outlives the hook.
struct faultScope {
  explicit faultScope(renameFault f) { setSwapRenameFaultForTest(std::move(f)); }
  ~faultScope() { setSwapRenameFaultForTest(nullptr); }
};

struct logScope {
  std::vector<std::string> lines;
  logScope() {
    log::SetSinkForTesting([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~logScope() { log::SetSinkForTesting(nullptr); }
  bool has(std::string_view part) const {
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(SwapFiles, ReplacesAddsRetiresAndKeepsThePreviousVersion) {
  layout l;
  l.installed({"a", "b", "c"});
  put(l.install / "user.txt", "mine");
  l.stage({"a", "d"});
  // b and c are on the old list but not staged, so they are moved aside first; then a and the old
  // list make way for the new ones, and d moves in without replacing anything.
  ASSERT_TRUE(l.swap());
  EXPECT_EQ(get(l.install / "a"), "new a");
  EXPECT_EQ(get(l.install / "d"), "new d");
  EXPECT_FALSE(fs::exists(l.install / "b"));
  EXPECT_EQ(get(l.install / "user.txt"), "mine");  // not on the list: never touched
  EXPECT_EQ(fileList(l.install), (std::vector<std::string>{"a", "d"}));
  // The old list is replaced like the other entries and so ends up here, where it describes the
  // previous version.
  EXPECT_EQ(listOf(l.previous), (std::vector<std::string>{".vesk-files", "a", "b", "c"}));
  EXPECT_EQ(get(l.previous / "a"), "old a");
  EXPECT_EQ(fileList(l.previous), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(listOf(l.staging).empty());
  // No aside entry is left behind.
  for (const std::string& n : listOf(l.install)) EXPECT_EQ(n.find(".old-"), std::string::npos) << n;
}

TEST(SwapFiles, TheRunningExecutable) {
  struct Case {
    const char* name;
    std::vector<std::string> staged;
    bool stays;  // the old executable stays in place
    std::vector<std::string> list;
  };
  // In the first case prog is running and not staged, so it is skipped rather than moved and drops
  // off the list. When the update brings prog, it is moved aside and replaced like the rest.
  const Case cases[] = {
      {"missing from the update stays and leaves the list", {"lib"}, true, {"lib"}},
      {"in the update is replaced and kept", {"lib", "prog"}, false, {"lib", "prog"}},
  };
  for (const Case& c : cases) {
    layout l;
    l.installed({"lib", "prog"});
    l.stage(c.staged);
    ASSERT_TRUE(l.swap((l.install / "prog").string())) << c.name;
    EXPECT_EQ(get(l.install / "prog"), c.stays ? "old prog" : "new prog") << c.name;
    EXPECT_EQ(fileList(l.install), c.list) << c.name;
    EXPECT_EQ(fs::exists(l.previous / "prog"), !c.stays) << c.name;
  }
}

TEST(SwapFiles, AnEntryThatCannotBeRetiredStaysListed) {
  layout l;
  l.installed({"a", "locked"});
  l.stage({"a"});
  logScope logs;
  // Refuses by the source name, so just the retiring of locked fails. That does not stop the swap:
  // it is logged, and the name stays on the new list for a later try.
  faultScope fault([](const std::string& from, const std::string&) -> std::optional<Error> {
    if (fs::path(from).filename() == "locked") return Error("rename locked: permission denied");
    return std::nullopt;
  });
  ASSERT_TRUE(l.swap());
  EXPECT_EQ(get(l.install / "locked"), "old locked");
  EXPECT_EQ(fileList(l.install), (std::vector<std::string>{"a", "locked"}));
  EXPECT_TRUE(logs.has("vesk: leaving " + (l.install / "locked").string() + ", which the update no longer has"));
}

TEST(SwapFiles, AFailedRenameUndoesEverythingInReverse) {
  layout l;
  l.installed({"a", "b", "c"});
  l.stage({"a", "b", "c"});
  int puts = 0;
  // Counting moves from staging to install leaves out the aside moves and the undo. At the third,
  // a and b are in place and the old c is already aside; the undo sends b and a back to staging,
  // then restores c, b and a.
  faultScope fault([&](const std::string& from, const std::string& to) -> std::optional<Error> {
    // The third staged entry put in place fails.
    if (fs::path(from).parent_path() == l.staging && fs::path(to).parent_path() == l.install && ++puts == 3) {
      return Error("rename c: device busy");
    }
    return std::nullopt;
  });
  const Status s = l.swap();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "rename c: device busy");
  EXPECT_EQ(listOf(l.staging), (std::vector<std::string>{".vesk-files", "a", "b", "c"}));
  EXPECT_EQ(get(l.staging / "a"), "new a");
  EXPECT_EQ(listOf(l.install), (std::vector<std::string>{".vesk-files", "a", "b", "c"}));
  for (const char* n : {"a", "b", "c"}) EXPECT_EQ(get(l.install / n), std::string("old ") + n);
  // The folder for the previous version is created after the last staged entry is in place, so a
  // failed swap leaves none.
  EXPECT_FALSE(fs::exists(l.previous));
}

TEST(SwapFiles, FailuresOfTheUndoFollowTheFirstOneLineEach) {
  layout l;
  l.installed({"a", "b"});
  l.stage({"a", "b"});
  int puts = 0;
  faultScope fault([&](const std::string& from, const std::string& to) -> std::optional<Error> {
    const bool putting = fs::path(from).parent_path() == l.staging && fs::path(to).parent_path() == l.install;
    if (putting && ++puts == 2) return Error("first failure");
    // Restoring the old "a" from its aside name fails as well.
    if (fs::path(from).filename().string().rfind(".a.old-", 0) == 0) return Error("second failure");
    return std::nullopt;
  });
  const Status s = l.swap();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "first failure\nrestoring update backup " + Quote((l.install / (".a.old-" + std::to_string(currentPid()))).string()) +
                ": second failure");
}

TEST(SwapFiles, EmptyUpdatesAndMissingLists) {
  {
    layout l;
    l.installed({"a"});
    // The list is not counted as a staged entry, so this update is empty and fails before anything
    // is moved.
    put(l.staging / ".vesk-files", "a\n");
    const Status s = l.swap();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "the update is empty");
    EXPECT_EQ(get(l.install / "a"), "old a");
  }
  {
    // Without a list only what the update brings is replaced.
    layout l;
    put(l.install / "a", "old a");
    put(l.install / "b", "old b");
    l.stage({"a"});
    // Having no list means owning nothing, so b is not retired, and the new list leaves it out.
    ASSERT_TRUE(l.swap());
    EXPECT_EQ(get(l.install / "a"), "new a");
    EXPECT_EQ(get(l.install / "b"), "old b");
    EXPECT_EQ(fileList(l.install), (std::vector<std::string>{"a"}));
  }
  {
    // Nothing kept: the replaced entries are deleted.
    layout l;
    l.installed({"a", "b"});
    l.stage({"a"});
    ASSERT_TRUE(swapFiles(l.staging.string(), l.install.string(), "", ""));
    EXPECT_EQ(listOf(l.install), (std::vector<std::string>{".vesk-files", "a"}));
  }
}

// The rename moves the link itself, and the removal deletes it without entering the folder it
// names.
TEST(SwapFiles, ALinkIsMovedAndDeletedAsALink) {
  layout l;
  const fs::path outside = fs::path(l.tmp.path()) / "outside";
  put(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, l.install / "plugins");
  ASSERT_TRUE(update::WriteFileList(l.install.string(), {"plugins"}));
  l.stage({"bin"});
  ASSERT_TRUE(swapFiles(l.staging.string(), l.install.string(), "", ""));
  EXPECT_FALSE(fs::exists(fs::symlink_status(l.install / "plugins")));
  EXPECT_EQ(get(outside / "keep.txt"), "keep");
}

TEST(UpdateLeftovers, Names) {
  struct Case {
    const char* name;
    bool leftover;
  };
  // The own process is 999. Digits are compared as text, so 0999 counts as another one; ten digits
  // pass and eleven do not. The last ".old-" decides, so ".x.old-1.old-2" ends in 2, and "..old-5"
  // has no name before the marker.
  const Case cases[] = {
      {".app.exe.old-123", true},   {".app.exe.old-", false},         {".app.exe.old-12345678901", false},
      {"app.exe.old-123", false},   {".app.exe.old-999", false},      {".app.exe.old-0999", true},
      {".x.old-1.old-2", true},     {"..old-5", false},               {".a.old-12a", false},
      {".bin.old-1234567890", true}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUpdateLeftover(c.name, 999), c.leftover) << c.name;
}

TEST(UpdateLeftovers, CleanUpRemovesOnlyOtherProcessesAsideEntries) {
  testing::TempDir tmp("vesk-leftover");
  const fs::path d = tmp.path();
  put(d / ".app.old-12" / "inner", "x");
  put(d / ".lib.so.old-77", "x");
  put(d / ".lib.so.old-5", "mine");
  put(d / "app", "x");
  put(d / ".config", "x");
  // 5 is taken as the running process, whose own aside entries must stay; .app.old-12 goes with
  // its content.
  cleanUpdateLeftoversIn(d.string(), 5);
  EXPECT_EQ(listOf(d), (std::vector<std::string>{".config", ".lib.so.old-5", "app"}));
}

// Started through a link, the program cleans the folder the link leads to.
TEST(UpdateLeftovers, CleanUpFollowsTheExecutablesLink) {
  testing::TempDir tmp("vesk-leftover");
  const fs::path real = fs::path(tmp.path()) / "opt";
  const fs::path bin = fs::path(tmp.path()) / "bin";
  put(real / "prog", "x");
  put(real / ".prog.old-12", "aside");
  // The name would pass isUpdateLeftover, so it is the choice of folder that spares it.
  put(bin / ".other.old-34", "not ours");
  fs::create_symlink(real / "prog", bin / "prog");
  cleanUpdateLeftoversBeside((bin / "prog").string(), 5);
  EXPECT_EQ(listOf(real), (std::vector<std::string>{"prog"}));
  EXPECT_EQ(listOf(bin), (std::vector<std::string>{".other.old-34", "prog"}));
}

TEST(Relaunch, SpawnStartsInTheFolderWithTheArguments) {
  testing::TempDir tmp("vesk-spawn");
  const fs::path out = fs::path(tmp.path()) / "out";
  // The sh after the script becomes $0, so "a b" is $1 and must arrive as one argument. The output
  // is written under another name and then moved, so the loop below cannot see a half-written
  // file.
  ASSERT_TRUE(spawnDetached("/bin/sh", {"-c", "printf '%s|%s|%s' \"$(pwd)\" \"$1\" \"$2\" > out.tmp && mv out.tmp out", "sh", "a b", "c"},
                            tmp.path()));
  // spawnDetached gives back no process id to wait for, so the test polls for about five seconds
  // (200 times 25 ms).
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(get(out), fs::canonical(tmp.path()).string() + "|a b|c");
  EXPECT_FALSE(spawnDetached("/nonexistent/prog", {}, tmp.path()));
}

TEST(Relaunch, WithoutArgumentsStartsAgainAsTheProgramStarted) {
  testing::TempDir tmp("vesk-relaunch");
  const fs::path work = fs::path(tmp.path()) / "work";
  fs::create_directories(work);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--scenario", "relaunch_again", tmp.path()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waits for the first run alone; the second is started by that run, not by this process, so its
  // file is polled for below.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path second = fs::path(tmp.path()) / "second";
  for (int i = 0; i < 400 && !fs::exists(second); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The second run is expected in the folder the first one started in; 4 equals the number of
  // entries in args, the program name included.
  EXPECT_EQ(get(second), fs::canonical(work).string() + "|4|relaunch_again");
}

TEST(Relaunch, DevelopmentRelaunchPassesTheArgumentsAndExitsWith75) {
  testing::TempDir tmp("vesk-devrelaunch");
  const std::string file = (fs::path(tmp.path()) / "args").string();
  // EXPECT_EXIT runs the call in a child process, so the test survives it and can read the file.
  // The leading :: is needed because testing alone would name vesk::testing here.
  EXPECT_EXIT(devRelaunch({"--one", "two words"}, file), ::testing::ExitedWithCode(75), "");
  // Each argument ends in a zero byte: 5 + 1 + 9 + 1 = 16.
  EXPECT_EQ(get(file), std::string("--one\0two words\0", 16));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
  // An empty path leaves nowhere to put the arguments: a message is logged and the exit code stays
  // 75.
  EXPECT_EXIT(devRelaunch({"--x"}, ""), ::testing::ExitedWithCode(75),
              "this vesk dev cannot pass Relaunch's arguments to the build; update it");
}

}  // namespace
}  // namespace vesk
