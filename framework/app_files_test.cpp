#include "framework/app_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk {
namespace {

using std::chrono::milliseconds;

struct SleepLog {
  std::vector<int> waits;
  sleepFunc fn() {
    return [this](milliseconds d) { waits.push_back(static_cast<int>(d.count())); };
  }
};

TEST(RetryInUseTest, RetriesOnlyInUseErrorsUpToTenAttempts) {
  struct Case {
    int fail_times;
    int err;
    int want;
    int want_attempts;
  };
  const Case cases[] = {
      {0, EBUSY, 0, 1},
      {9, EBUSY, 0, 10},       // the tenth attempt succeeds
      {10, EBUSY, EBUSY, 10},  // a tenth failure is returned
      {3, ENOENT, ENOENT, 1},  // not an in-use error: no retry
  };
  for (const Case& c : cases) {
    SleepLog log;
    int attempts = 0;
    int got = retryInUse([&] { return ++attempts <= c.fail_times ? c.err : 0; }, log.fn());
    EXPECT_EQ(got, c.want) << c.fail_times;
    EXPECT_EQ(attempts, c.want_attempts) << c.fail_times;
    for (size_t i = 0; i < log.waits.size(); ++i) EXPECT_EQ(log.waits[i], 100 * static_cast<int>(i + 1));
  }
}

class AppFileTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) { return dir_.path() + "/" + name; }
  void Write(const std::string& name, const std::string& data) {
    ASSERT_TRUE(files::WriteFileAtomic(P(name), data));
  }
  testing::TempDir dir_;
};

TEST_F(AppFileTest, ReadsRegularFilesOnly) {
  Write("window-state.json", "{}");
  auto r = readAppFile(P("window-state.json"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "{}");

  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  auto fifo = readAppFile(P("fifo"));  // must not block
  EXPECT_FALSE(fifo);
  ASSERT_TRUE(files::MakeDirs(P("folder")));
  EXPECT_FALSE(readAppFile(P("folder")));
}

TEST_F(AppFileTest, MissingFileWaitsOnlyWhileAReplaceIsInProgress) {
  SleepLog plain;
  auto r = readAppFile(P("locale"), plain.fn());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsNotFound());
  EXPECT_TRUE(plain.waits.empty());

  Write(".recent-documents.json.1234.tmp", "partial");
  SleepLog replacing;
  r = readAppFile(P("recent-documents.json"), replacing.fn());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsNotFound());
  EXPECT_EQ(replacing.waits, (std::vector<int>{10, 20, 30, 40}));  // five attempts in all

  // The replace lands between two attempts.
  SleepLog landed;
  r = readAppFile(P("recent-documents.json"), [&](milliseconds d) {
    landed.waits.push_back(static_cast<int>(d.count()));
    Write("recent-documents.json", "[]");
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "[]");
  EXPECT_EQ(landed.waits, std::vector<int>{10});
}

TEST_F(AppFileTest, RenameOverReplacesInOneStep) {
  Write("a.tmp", "new");
  Write("a", "old");
  ASSERT_TRUE(replaceAppFile(P("a.tmp"), P("a")));
  EXPECT_EQ(*files::ReadFile(P("a")), "new");
  EXPECT_FALSE(files::ReadFile(P("a.tmp")));

  ASSERT_TRUE(files::MakeDirs(P("sub")));
  Write("b", "moved");
  ASSERT_TRUE(renameOver(P("b"), P("sub/b")));
  EXPECT_EQ(*files::ReadFile(P("sub/b")), "moved");

  auto st = renameOver(P("missing"), P("other"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("rename " + P("missing") + " " + P("other") + ": "))
      << st.error().Message();
  EXPECT_TRUE(st.error().IsNotFound());
  ASSERT_TRUE(renameFile(P("sub/b"), P("c")));
  EXPECT_EQ(*files::ReadFile(P("c")), "moved");
}

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    App.SetName("orvan-test");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  testing::TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PathTest, NamedFolders) {
  const std::string h = home_.path();
  struct Case {
    const char* name;
    std::string want;
    bool exists_after;  // the named folders that are created when missing, and home itself
  };
  const Case cases[] = {
      {"home", h, true},
      {"appData", h + "/.config", false},
      {"userData", h + "/.config/orvan-test", true},
      {"cache", h + "/.cache/orvan-test", true},
      {"logs", h + "/.config/orvan-test/logs", true},
      {"desktop", h + "/Desktop", false},
      {"videos", h + "/Videos", false},
  };
  for (const Case& c : cases) {
    auto p = App.Path(c.name);
    ASSERT_TRUE(p) << c.name << ": " << p.error().Message();
    EXPECT_EQ(*p, c.want) << c.name;
    EXPECT_EQ(IsDir(*p), c.exists_after) << c.name;
  }
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(*App.Path("temp"), "/var/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(*App.Path("temp"), "/tmp");
  EXPECT_TRUE(App.Path("exe")->ends_with("/vesk_test"));
  EXPECT_EQ(*App.Path("resources"), DirName(*App.Path("exe")));
}

TEST_F(PathTest, BadNamesAndEnvironments) {
  for (const char* name : {"Logs", "", "userdata", "logs/"}) {
    auto p = App.Path(name);
    ASSERT_FALSE(p) << name;
    EXPECT_EQ(p.error().Message(), std::string("vesk: unknown path ") + "\"" + name + "\"");
  }
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_FALSE(App.Path("logs"));
  ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  EXPECT_EQ(*App.Path("userData"), home_.path() + "/orvan-test");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "", 1);
  EXPECT_FALSE(App.Path("userData"));
  EXPECT_FALSE(App.Path("documents"));
  ::unsetenv("HOME");
  EXPECT_FALSE(App.Path("cache"));
  // A file where the folder should be: the creation error comes back.
  ::setenv("XDG_CACHE_HOME", (home_.path() + "/file").c_str(), 1);
  ASSERT_TRUE(files::WriteFileAtomic(home_.path() + "/file", "x"));
  EXPECT_FALSE(App.Path("cache"));
}

TEST(FileWatchesTest, StoppingWithNoWatchersReturnsAtOnce) {
  stopFileWatches();
  EXPECT_TRUE(fileWatchesClosed());
}

}  // namespace
}  // namespace vesk
