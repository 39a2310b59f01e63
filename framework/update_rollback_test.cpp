/*
 * Exercises how a freshly updated program is judged at its start: the mark in the previous
 * version's folder, the check that arms a proof or restores, the proof that ends the trial, and
 * the record of a version that was put back. The tests work on two small versions in a temporary
 * folder and compare file contents and whole listings. Hooks and log sink are process-wide, so the
 * fixture replaces them and puts them back. Tables whose cases change files build a fresh fixture
 * per case.
 */
#include "framework/update_rollback.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/base/log.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/archive.h"
#include "framework/internal/update/uninstall_entry.h"
#include "framework/single_instance.h"
#include "framework/update_swap.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string get(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

// An install folder of version 1.2.0 ("orvan", "lib.so", "new.dat") that keeps
// 1.1.0 ("orvan", "lib.so", "gone.dat") as its previous version, a user-data
// folder for the rolled-back record and a recording start of the previous version.
struct rollbackFixture {
  // Declared first: the paths below are built from it in declaration order, and the folder is
  // destroyed after them.
  vesk::testing::TempDir tmp{"vesk-rollback"};
  fs::path install = fs::path(tmp.path()) / "app";
  fs::path previous = install / ".vesk-previous";
  fs::path record = fs::path(tmp.path()) / "user" / "vesk-rolled-back";
  std::vector<std::string> logs;
  std::vector<std::string> started;
  // Copies of the hooks, taken before the constructor body replaces them, for the destructor to
  // put back.
  std::function<Result<std::string>()> saved_file = rolledBackFile();
  std::function<bool(const std::string&)> saved_start = startPrevious();

  rollbackFixture() {
    resetFirstStartForTest();
    // The sink holds this fixture's address, so the destructor must unset it before logs is gone.
    log::SetSinkForTesting([this](std::string_view line) { logs.emplace_back(line); });
    const std::string rec = record.string();
    rolledBackFile() = [rec]() -> Result<std::string> { return rec; };
    startPrevious() = [this](const std::string& dir) {
      started.push_back(dir);
      return true;
    };
    put(install / "orvan", "new program");
    put(install / "lib.so", "new lib");
    put(install / "new.dat", "new data");
    EXPECT_TRUE(update::WriteFileList(install.string(), {"orvan", "lib.so", "new.dat"}));
    put(previous / "orvan", "old program");
    put(previous / "lib.so", "old lib");
    put(previous / "gone.dat", "old data");
    EXPECT_TRUE(update::WriteFileList(previous.string(), {"orvan", "lib.so", "gone.dat"}));
  }
  ~rollbackFixture() {
    resetFirstStartForTest();
    setSwapRenameFaultForTest(nullptr);
    log::SetSinkForTesting(nullptr);
    rolledBackFile() = saved_file;
    startPrevious() = saved_start;
  }
  void mark(const std::string& text) { put(previous / "update", text); }
  bool logged(std::string_view part) const {
    for (const std::string& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Sorted because a directory listing has no fixed order. Hidden entries count too, so a leftover
  // previous-version folder or aside entry shows up in a comparison.
  std::vector<std::string> installed() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(PreviousMark, ReadTable) {
  struct Case {
    std::string text;
    bool ok;
    previousMark want;
  };
  // Fields are split at white space: the first word is the version, and "from" takes the next word
  // whatever it is. Hence in "from started" the second word is the old version and not the flag,
  // while a trailing "from" yields nothing. The last text has its length given, 5 + 1 + 1 + 1 + 7
  // = 15, because a zero byte would end a plain literal; that byte belongs to the version.
  const std::vector<Case> cases = {
      {"1.2.0\nfrom 1.1.0\n", true, {"1.2.0", "1.1.0", false}},
      {"1.2.0\nfrom 1.1.0\nstarted\n", true, {"1.2.0", "1.1.0", true}},
      {"1.2.0\n", true, {"1.2.0", "", false}},
      {"1.2.0 started from", true, {"1.2.0", "", true}},
      {"  1.2.0\t\tfrom   1.1.0  junk started  ", true, {"1.2.0", "1.1.0", true}},
      {"1.2.0\nfrom started\n", true, {"1.2.0", "started", false}},
      {" \n\t ", false, {}},
      {"", false, {}},
      {std::string("1.2.0\0x\nstarted", 15), true, {std::string("1.2.0\0x", 7), "", true}},
  };
  for (const Case& c : cases) {
    rollbackFixture f;
    f.mark(c.text);
    auto got = readPreviousMark(f.previous.string());
    ASSERT_EQ(bool(got), c.ok) << c.text;
    if (!got) {
      EXPECT_EQ(got.error().Message(), "an empty mark");
      continue;
    }
    EXPECT_EQ(got->version, c.want.version) << c.text;
    EXPECT_EQ(got->from, c.want.from) << c.text;
    EXPECT_EQ(got->started, c.want.started) << c.text;
  }
}

// Compares the exact bytes: an empty old version drops the "from" line, a false flag drops
// "started", and the second write replaces the first wholly.
TEST(PreviousMark, WriteThenRead) {
  rollbackFixture f;
  ASSERT_TRUE(writePreviousMark(f.previous.string(), "1.2.0", "1.1.0", true));
  EXPECT_EQ(get(f.previous / "update"), "1.2.0\nfrom 1.1.0\nstarted\n");
  ASSERT_TRUE(writePreviousMark(f.previous.string(), "1.2.0", "", false));
  EXPECT_EQ(get(f.previous / "update"), "1.2.0\n");
}

TEST(PreviousMark, HugeMarkIsAnError) {
  rollbackFixture f;
  // The text begins with a valid version, so a reader that cut it off at some limit would accept
  // it; the 6 + 102400 bytes must fail as a whole.
  f.mark("1.2.0 " + std::string(100 * 1024, 'x'));
  EXPECT_FALSE(readPreviousMark(f.previous.string()));
}

// In each case the check returns false and leaves the installed program alone. A missing mark or
// one for another version keeps the previous version; a blank mark, or a plain file or link in the
// folder's place, is removed.
TEST(CheckUpdatedStart, NothingToJudge) {
  struct Case {
    std::string name;
    std::function<void(rollbackFixture&)> setup;
    bool previous_stays;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"no previous version", [](rollbackFixture& f) { fs::remove_all(f.previous); }, false, ""},
      {"no mark", [](rollbackFixture&) {}, true, ""},
      {"blank mark", [](rollbackFixture& f) { f.mark(" \n "); }, false, "vesk: forgetting the previous version: "},
      {"mark of another version", [](rollbackFixture& f) { f.mark("1.3.0\nfrom 1.2.0\nstarted\n"); }, true, ""},
      {"previous is a file",
       [](rollbackFixture& f) {
         fs::remove_all(f.previous);
         put(f.previous, "1.2.0\n");
       },
       false, ""},
      {"previous is a link",
       [](rollbackFixture& f) {
         fs::path elsewhere = f.install.parent_path() / "elsewhere";
         fs::rename(f.previous, elsewhere);
         // This mark says started, so a check that followed the link would see a failed start and
         // restore.
         put(elsewhere / "update", "1.2.0\nstarted\n");
         fs::create_directory_symlink(elsewhere, f.previous);
       },
       false, ""},
  };
  for (const Case& c : cases) {
    rollbackFixture f;
    c.setup(f);
    EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0")) << c.name;
    // Asks about the entry itself; a plain exists would follow a link to its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(f.previous)), c.previous_stays) << c.name;
    if (!c.log.empty()) {
      EXPECT_TRUE(f.logged(c.log)) << c.name;
    }
    EXPECT_EQ(get(f.install / "orvan"), "new program") << c.name;
    EXPECT_TRUE(armedFirstStart().empty()) << c.name;
    EXPECT_TRUE(f.started.empty()) << c.name;
  }
  // A linked previous-version folder goes as a link; what it names stays.
  rollbackFixture f;
  fs::path elsewhere = f.install.parent_path() / "elsewhere";
  fs::rename(f.previous, elsewhere);
  fs::create_directory_symlink(elsewhere, f.previous);
  EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0"));
  EXPECT_TRUE(fs::exists(elsewhere / "orvan"));
}

// A mark without "started" makes this the first start: the check adds the flag, holds a lock and
// arms the proof. proveStart then ends the trial by deleting the whole previous version.
TEST(CheckUpdatedStart, FirstStartIsMarkedAndProvedByAWindow) {
  rollbackFixture f;
  f.mark("1.2.0\nfrom 1.1.0\n");
  EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0"));
  EXPECT_EQ(get(f.previous / "update"), "1.2.0\nfrom 1.1.0\nstarted\n");
  EXPECT_EQ(armedFirstStart(), f.install.string());
  EXPECT_TRUE(fs::exists(f.previous / "started.lock"));

  // Another process of the same version finds the lock held and changes nothing.
  pid_t pid = fork();
  if (pid == 0) {
    const bool restored = checkUpdatedStart(f.install.string(), "1.2.0");
    // The mark already says started, so a child that ignored the lock would restore and exit with
    // 1. _exit keeps the child from running the fixture's destructor and the remaining tests.
    _exit(restored || !fs::exists(f.previous / "orvan") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(get(f.install / "orvan"), "new program");

  proveStart();
  EXPECT_TRUE(armedFirstStart().empty());
  EXPECT_FALSE(fs::exists(f.previous));
  // The later proof of the same run finds nothing armed.
  proveStart();
  EXPECT_EQ(get(f.install / "orvan"), "new program");
}

// The mark now names 1.3.0, not the version being proved, so the folder is what 1.3.0 would fall
// back to. The proof must disarm yet delete nothing.
TEST(CheckUpdatedStart, ConfirmLeavesANewerMarkAlone) {
  rollbackFixture f;
  f.mark("1.2.0\nfrom 1.1.0\n");
  EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0"));
  // An update installed later in this run wrote its own mark.
  f.mark("1.3.0\nfrom 1.2.0\n");
  proveStart();
  EXPECT_TRUE(fs::exists(f.previous / "update"));
  EXPECT_TRUE(armedFirstStart().empty());
}

// A mark that already says started means an earlier start was never proved. The check puts the old
// files back, records 1.2.0 and starts the restored program, then returns true. The "from" line is
// not needed for this.
TEST(CheckUpdatedStart, FailedFirstStartRestoresThePreviousVersion) {
  struct Case {
    std::string mark;
  };
  for (const Case& c : std::vector<Case>{{"1.2.0\nfrom 1.1.0\nstarted\n"}, {"1.2.0\nstarted\n"}}) {
    rollbackFixture f;
    f.mark(c.mark);
    EXPECT_TRUE(checkUpdatedStart(f.install.string(), "1.2.0")) << c.mark;
    EXPECT_TRUE(f.logged("vesk: version 1.2.0 did not start well after its update: putting the previous version back"));
    EXPECT_EQ(f.started, std::vector<std::string>{f.install.string()});
    EXPECT_EQ(get(f.install / "orvan"), "old program");
    EXPECT_EQ(get(f.install / "lib.so"), "old lib");
    EXPECT_EQ(get(f.install / "gone.dat"), "old data");
    EXPECT_EQ(update::ParseFileList(get(f.install / ".vesk-files")),
              (std::vector<std::string>{"gone.dat", "lib.so", "orvan"}));
    EXPECT_EQ(f.installed(), (std::vector<std::string>{".vesk-files", "gone.dat", "lib.so", "orvan"}));
    EXPECT_EQ(get(f.record), "1.2.0\n");
  }
}

// The restore is not undone when the old program cannot be started: the files stay old, and the
// check returns false.
TEST(CheckUpdatedStart, FailedStartOfThePreviousVersionGoesOn) {
  rollbackFixture f;
  f.mark("1.2.0\nfrom 1.1.0\nstarted\n");
  startPrevious() = [](const std::string&) { return false; };
  EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0"));
  EXPECT_EQ(get(f.install / "orvan"), "old program");
}

TEST(RestorePrevious, FailedRenameUndoesEverything) {
  // Each count fails a different rename: in the move aside, the move back of
  // a kept entry that replaces one, and the last kept entry.
  for (int fail_at : {1, 3, 5, 7}) {
    rollbackFixture f;
    f.mark("1.2.0\nfrom 1.1.0\nstarted\n");
    int renames = 0;
    setSwapRenameFaultForTest([&renames, fail_at](const std::string&, const std::string& to) -> std::optional<Error> {
      // Equality, not a threshold, refuses a single rename: with 3, the first two succeed, the
      // third fails and the renames of the undo go through.
      if (++renames == fail_at) return Error("rename refused: " + to);
      return std::nullopt;
    });
    EXPECT_FALSE(checkUpdatedStart(f.install.string(), "1.2.0")) << fail_at;
    setSwapRenameFaultForTest(nullptr);
    EXPECT_TRUE(f.logged("vesk: cannot put the previous version back: rename refused")) << fail_at;
    // The listing has no .vesk-previous: a failed restore also gives up the kept version, so a
    // later start finds nothing to judge.
    EXPECT_EQ(f.installed(), (std::vector<std::string>{".vesk-files", "lib.so", "new.dat", "orvan"})) << fail_at;
    EXPECT_EQ(get(f.install / "orvan"), "new program") << fail_at;
    EXPECT_EQ(get(f.install / "lib.so"), "new lib") << fail_at;
    EXPECT_EQ(update::ParseFileList(get(f.install / ".vesk-files")),
              (std::vector<std::string>{"lib.so", "new.dat", "orvan"}))
        << fail_at;
    EXPECT_TRUE(f.started.empty()) << fail_at;
    EXPECT_FALSE(fs::exists(f.record)) << fail_at;
  }
}

// The matched prefix ends in a hyphen, so "older" stays. Nothing is required after it: ".old-"
// without digits goes too, unlike in isUpdateLeftover.
TEST(RemoveConfirmedLeftovers, OnlyConfirmedFolders) {
  rollbackFixture f;
  put(f.install / ".vesk-previous.old-123" / "x", "x");
  put(f.install / ".vesk-previous.old-" / "x", "x");
  put(f.install / ".vesk-previous.older", "x");
  removeConfirmedLeftovers(f.install.string());
  EXPECT_FALSE(fs::exists(f.install / ".vesk-previous.old-123"));
  EXPECT_FALSE(fs::exists(f.install / ".vesk-previous.old-"));
  EXPECT_TRUE(fs::exists(f.install / ".vesk-previous.older"));
  EXPECT_TRUE(fs::exists(f.previous));
}

// rolledBackOnce returns the version a single time by adding "told" to the record. The record
// itself stays, since skipsUpdate goes on using it.
TEST(RolledBack, OnceAndSkips) {
  rollbackFixture f;
  EXPECT_EQ(rolledBackOnce(), "");
  EXPECT_FALSE(skipsUpdate("1.0.0"));
  rememberRolledBack("1.2.0");
  EXPECT_EQ(rolledBackOnce(), "1.2.0");
  EXPECT_EQ(get(f.record), "1.2.0\ntold\n");
  EXPECT_EQ(rolledBackOnce(), "");
  struct Case {
    const char* offered;
    bool skipped;
  };
  // Offers up to and including the version put back are skipped: against 1.2.0, 1.1.5 is skipped
  // and 1.2.1 is not.
  for (const Case& c : std::vector<Case>{{"1.2.0", true}, {"1.1.5", true}, {"1.2.1", false}, {"2.0.0", false}}) {
    EXPECT_EQ(skipsUpdate(c.offered), c.skipped) << c.offered;
  }
}

TEST(RolledBack, RecordFieldRules) {
  struct Case {
    std::string text;
    std::string version;
    bool told;
  };
  // Split at white space like the mark; the flag must be "told" in lower case, and a further word
  // changes nothing.
  const std::vector<Case> cases = {
      {"1.2.0\n", "1.2.0", false},
      {"1.2.0\ntold\n", "1.2.0", true},
      {"1.2.0 told extra", "1.2.0", true},
      {"1.2.0 TOLD", "1.2.0", false},
      {"  \n", "", false},
  };
  for (const Case& c : cases) {
    rollbackFixture f;
    put(f.record, c.text);
    rolledBackRecord r = readRolledBack();
    EXPECT_EQ(r.version, c.version) << c.text;
    EXPECT_EQ(r.told, c.told) << c.text;
  }
}

TEST(RolledBack, UnwritableRecordIsLogged) {
  rollbackFixture f;
  put(f.record.parent_path(), "a file where the folder goes");
  rememberRolledBack("1.2.0");
  EXPECT_TRUE(f.logged("vesk: cannot remember that 1.2.0 was put back, so it may be offered again: "));
}

TEST(SameDir, Table) {
  rollbackFixture f;
  const std::string dir = f.install.string();
  struct Case {
    std::string stored;
    bool same;
  };
  // Surrounding blanks and quotes, even unpaired ones, a closing slash and ".." steps make no
  // difference. Relative and empty paths do not match, and "-other" catches a comparison by
  // prefix.
  const std::vector<Case> cases = {
      {dir, true},
      {"  \"" + dir + "\"  ", true},
      {"\"\"" + dir + "/\"", true},
      {dir + "/../app", true},
      {"relative/app", false},
      {"", false},
      {dir + "-other", false},
  };
  for (const Case& c : cases) EXPECT_EQ(update::sameDir(c.stored, dir), c.same) << c.stored;
  // Another letter case names the same folder where names ignore case.
  EXPECT_TRUE(update::sameDir("C:\\Program Files\\Orvan", "c:\\program files\\orvan"));
}

}  // namespace
}  // namespace vesk
