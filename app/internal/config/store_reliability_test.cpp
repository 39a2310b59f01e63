// Durability and concurrency of the settings store: a save interrupted by a kill
// never leaves a torn file, and writers racing from several threads lose nothing.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"

#include "app/internal/config/config.h"

namespace orvan::config {
namespace {

class TempDir : public vesk::testing::TempDir {
 public:
  TempDir() : vesk::testing::TempDir("orvan-store") {}
};

constexpr int kProfiles = 12;
constexpr char kNamespace[] = "smb:smb://nas/share|bob";

ServerProfile NumberedProfile(int i) {
  ServerProfile p;
  p.URL = fmt::format("http://server-{}.lan:8096", i);
  p.Name = fmt::format("Server number {} with a long display name to make the file span pages", i);
  p.Username = "user";
  p.UserID = fmt::format("{:032x}", i);
  p.AccessToken = fmt::format("secret-{}", i);
  p.DeviceID = "device";
  p.LastUsed = Time::FromUnix(1700000000 + i, 0);
  return p;
}

// The child: saves as fast as it can until it is killed (or runs out of turns),
// and tells |saved| when its first save is done.
[[noreturn]] void SaveForever(const std::string& path, int64_t base, int saved) {
  auto store = Store::Open(path).store;
  for (int64_t i = 1; i <= 1'000'000; ++i) {
    auto st = store->UpdateLocalMediaState(kNamespace, "/film.mkv", [&](LocalMediaState& s) {
      s.PositionTicks = base + i;
      s.DurationTicks = 2 * (base + i);
    });
    if (!st) _exit(3);
    if (i == 1 && ::write(saved, "s", 1) != 1) _exit(4);
  }
  _exit(0);
}

TEST(StoreReliability, KilledSavesLeaveOldOrNewSettings) {
  TempDir dir;
  const std::string path = dir.path() + "/config.json";
  {
    auto store = Store::Open(path).store;
    for (int i = 0; i < kProfiles; ++i) ASSERT_TRUE(store->UpsertServer(NumberedProfile(i)).has_value());
    ASSERT_TRUE(store->UpdateLocalMediaState(kNamespace, "/film.mkv", [](LocalMediaState& s) {
      s.PositionTicks = 1;
      s.DurationTicks = 2;
    }).has_value());
  }
  std::mt19937 rng(20240501);
  std::uniform_int_distribution<int> wait_us(0, 20000);
  int64_t last_position = 1;
  int saw_progress = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const int64_t base = static_cast<int64_t>(round + 1) * 10'000'000;
    // The kill waits for the child's first save: a loaded machine (the
    // sanitizer run) can take longer than the random wait to open the store.
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(saved[0]);
      SaveForever(path, base, saved[1]);
    }
    ::close(saved[1]);
    pollfd first{saved[0], POLLIN, 0};
    ::poll(&first, 1, 30'000);
    ::close(saved[0]);
    ::usleep(static_cast<useconds_t>(wait_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the child failed to save, status " << status;

    auto opened = Store::Open(path);
    ASSERT_TRUE(opened.status.has_value()) << "round " << round << ": " << opened.status.error().Message();
    Config c = opened.store->Snapshot();
    ASSERT_EQ(c.Servers.size(), static_cast<size_t>(kProfiles)) << "round " << round;
    for (const ServerProfile& p : c.Servers) {
      int i = std::stoi(p.URL.substr(std::string("http://server-").size()));
      EXPECT_EQ(p.AccessToken, fmt::format("secret-{}", i)) << "round " << round;
    }
    LocalMediaState s = opened.store->GetLocalMediaState(kNamespace, "/film.mkv");
    ASSERT_EQ(s.DurationTicks, 2 * s.PositionTicks) << "round " << round << ": a mix of two saves";
    ASSERT_GE(s.PositionTicks, last_position) << "round " << round << ": an older state came back";
    if (s.PositionTicks > last_position) ++saw_progress;
    last_position = s.PositionTicks;
  }
  // Every child saves at least once before the kill; if none did, the test
  // checked nothing.
  EXPECT_GT(saw_progress, 0);
}

TEST(StoreReliability, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  const std::string path = dir.path() + "/config.json";
  auto store = Store::Open(path).store;
  ASSERT_TRUE(store->UpsertServer(NumberedProfile(0)).has_value());
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread its own key, and everybody one shared counter.
        auto a = store->UpdateLocalMediaState(kNamespace, fmt::format("/t{}/{}", t, i),
                                              [](LocalMediaState& s) { s.IsFavorite = true; });
        auto b = store->UpdateLocalMediaState(kNamespace, "/counter", [](LocalMediaState& s) { ++s.PositionTicks; });
        auto c = (i % 2 == 0) ? store->SetSubPos(1 + t) : store->SetImageCacheDays(1 + i);
        if (!a || !b || !c) ++failures;
        (void)store->Snapshot();
        (void)store->ActiveServer();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (const Config& c : {store->Snapshot(), Store::Open(path).store->Snapshot()}) {
    EXPECT_EQ(c.LocalMedia.size(), static_cast<size_t>(kThreads * kEach + 1));
    EXPECT_EQ(c.LocalMedia.at(std::string(kNamespace) + "|/counter").PositionTicks, kThreads * kEach);
    EXPECT_EQ(c.Servers.size(), 1u);
    EXPECT_EQ(c.Servers[0].AccessToken, "secret-0");
  }
}

// Two processes that each save their own settings: every read in between finds
// one whole version of one of them, never a file that mixes the two or breaks
// off, and no temporary file is left behind.
TEST(StoreReliability, TwoProcessesSavingAtOnceNeverTearTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/config.json";
  struct Writer {
    int64_t base;
    int entries;  // the two versions differ in length too
  };
  constexpr Writer kWriters[] = {{1'000'000'000, 1}, {2'000'000'000, 12}};
  constexpr int kSaves = 150;
  // Both open their store before either saves, so neither starts from the
  // other's file.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (const Writer& w : kWriters) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = Store::Open(path).store;
      char c = 1;
      if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(4);
      const std::string padding(200, 'x');
      for (int i = 1; i <= kSaves; ++i) {
        auto st = store->UpdateLocalMediaState(kNamespace, fmt::format("/item-{}-{}", i % w.entries, padding),
                                               [&](LocalMediaState& s) {
                                                 s.PositionTicks = w.base + i;
                                                 s.DurationTicks = 2 * (w.base + i);
                                               });
        if (!st) _exit(3);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (size_t c = 0; c < children.size(); ++c) {
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  const char start[2] = {1, 1};
  ASSERT_EQ(::write(go[1], start, 2), 2);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  int reads = 0, whole = 0;
  std::vector<int> statuses(children.size(), -1);
  auto still_running = [&] {
    bool any = false;
    for (size_t c = 0; c < children.size(); ++c) {
      if (statuses[c] != -1) continue;
      int status = 0;
      if (::waitpid(children[c], &status, WNOHANG) == children[c]) statuses[c] = status;
      else any = true;
    }
    return any;
  };
  for (int i = 0; i < 100'000 && still_running(); ++i) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    ++reads;
    auto opened = Store::Open(path);
    ASSERT_TRUE(opened.status.has_value()) << "read " << reads << ": " << opened.status.error().Message();
    auto states = opened.store->ListLocalMediaStates(kNamespace);
    ASSERT_FALSE(states.empty()) << "read " << reads;
    const int64_t position = states.begin()->second.PositionTicks;
    const bool first = position < kWriters[1].base;
    // Each writer adds its entries one save at a time: never more than its own.
    EXPECT_LE(states.size(), static_cast<size_t>(first ? kWriters[0].entries : kWriters[1].entries))
        << "read " << reads << ": entries of both writers";
    for (const auto& [key, s] : states) {
      EXPECT_EQ(s.DurationTicks, 2 * s.PositionTicks) << "read " << reads << " " << key;
      EXPECT_EQ(s.PositionTicks < kWriters[1].base, first) << "read " << reads << " " << key << ": a mix";
    }
    ++whole;
  }
  for (size_t c = 0; c < children.size(); ++c) {
    if (statuses[c] == -1) ::waitpid(children[c], &statuses[c], 0);
    EXPECT_TRUE(WIFEXITED(statuses[c]) && WEXITSTATUS(statuses[c]) == 0)
        << "a writer failed to save, status " << statuses[c];
  }
  EXPECT_GT(reads, 0) << "the writers finished before anything was read";
  EXPECT_EQ(whole, reads);
  EXPECT_EQ(dir.List(""), std::vector<std::string>{"config.json"}) << "a temporary file was left";
}

}  // namespace
}  // namespace orvan::config
