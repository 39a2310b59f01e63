// Durability and concurrency of the settings store: a save interrupted by a kill
// never leaves a torn file, and writers racing from several threads lose nothing.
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

// The child: saves as fast as it can until it is killed (or runs out of turns).
[[noreturn]] void SaveForever(const std::string& path, int64_t base) {
  auto store = Store::Open(path).store;
  for (int64_t i = 1; i <= 1'000'000; ++i) {
    auto st = store->UpdateLocalMediaState(kNamespace, "/film.mkv", [&](LocalMediaState& s) {
      s.PositionTicks = base + i;
      s.DurationTicks = 2 * (base + i);
    });
    if (!st) _exit(3);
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
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) SaveForever(path, base);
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
  // Most children get to save at least once before the kill; if none did, the
  // test checked nothing.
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

}  // namespace
}  // namespace orvan::config
