#include "framework/base/log.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace vesk::log {
namespace {

TEST(Log, OneLineWithLocalTimestamp) {
  std::vector<std::string> lines;
  SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  Printf("config load warning: {}", "bad json");
  Print("already ends\n");
  SetSinkForTesting(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex shape(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} config load warning: bad json\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  EXPECT_EQ(lines[1].substr(20), "already ends\n");
}

#if defined(__linux__)
void IgnoreSignal(int) {}

// A caught signal interrupts a write to a standard error that has no room (a
// pipe its reader has not emptied yet). The line used to be dropped then, or
// cut where the write stopped, with the next line going on after the cut.
TEST(Log, SignalDuringAFullWriteStillWritesTheWholeLine) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::fcntl(p[1], F_SETPIPE_SZ, 4096);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  size_t filled = 0;
  for (ssize_t n; (n = ::write(p[1], filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
  ::fcntl(p[1], F_SETFL, 0);
  ::fcntl(p[0], F_SETFL, O_NONBLOCK);

  struct sigaction sa {}, old {};
  sa.sa_handler = IgnoreSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the blocked write fails with EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  const int saved = ::dup(2);
  ::dup2(p[1], 2);

  const std::string line(200, 'x');
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    Print(line);
    returned = true;
  });
  for (int i = 0; i < 20 && !returned; ++i) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string got;
  char buf[8192];
  for (;;) {
    const bool last = returned;  // read after it, so nothing written before is missed
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    if (last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  ::dup2(saved, 2);
  ::close(saved);
  ::sigaction(SIGUSR1, &old, nullptr);
  ::close(p[0]);
  ::close(p[1]);

  ASSERT_GE(got.size(), filled);
  const std::string written = got.substr(filled);
  EXPECT_EQ(written.size(), 20 + line.size() + 1);
  EXPECT_TRUE(written.ends_with(line + "\n"));
}
#endif

}  // namespace
}  // namespace vesk::log
