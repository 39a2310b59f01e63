/*
 * Tests the parser in this process and the environment switch in fresh ones. Uncapped keeps its
 * first answer for the life of a process, so RunChild starts this binary again for each value of
 * VESK_UNCAPPED. The marker VESK_PACING_CHILD lets Uncapped.Child run there and print the switch,
 * which the parent reads back through pipes along with any warning.
 */
#include "framework/internal/pacing/pacing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/log.h"

namespace vesk::pacing {
namespace {

TEST(Setting, Values) {
  struct Case {
    const char* in;
    bool want;
    bool warns;
  };
  // The last entry wraps "on" in UTF-8 no-break spaces, so trimming has to cover more than ASCII
  // white space. Inner space is kept, which is why "1 1" warns.
  const Case kCases[] = {
      {"", false, false},        {"   ", false, false},     {"1", true, false},
      {"0", false, false},       {" TRUE ", true, false},   {"On", true, false},
      {"yes", true, false},      {"\ttrue\n", true, false}, {"no", false, false},
      {"OFF", false, false},     {"False", false, false},   {"2", false, true},
      {"enabled", false, true},  {"1 1", false, true},      {"\xc2\xa0on\xc2\xa0", true, false},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> lines;
    log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(Setting(c.in), c.want) << c.in;
    EXPECT_EQ(uncapped(c.in), c.want) << c.in;
    // The sink refers to lines, so it is removed before lines goes out of scope.
    log::SetSinkForTesting(nullptr);
    EXPECT_EQ(!lines.empty(), c.warns) << c.in;
  }
}

TEST(Setting, WarningQuotesTheUntrimmedValue) {
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  Setting(" 2\t");
  log::SetSinkForTesting(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  const std::string want =
      "vesk: VESK_UNCAPPED=\" 2\\t\" is neither 1 nor 0: frames stay paced by the display\n";
  // Only the end of the line is compared, so a prefix added by the logger does not matter. The tab
  // appears as a backslash and a t because Quote escapes it.
  EXPECT_EQ(lines[0].substr(lines[0].size() - want.size()), want);
}

// Runs in a child process started by the test below, with VESK_UNCAPPED as the
// parent set it; reports the switch on stdout.
TEST(Uncapped, Child) {
  if (std::getenv("VESK_PACING_CHILD") == nullptr) GTEST_SKIP() << "only run as a child";
  std::printf("uncapped=%d\n", Uncapped() ? 1 : 0);
  std::fflush(stdout);
}

struct ChildResult {
  std::string out;
  std::string err;
};

// Starts this test binary again with only Uncapped.Child and |value| in the
// environment (null leaves the variable unset).
ChildResult RunChild(const char* value) {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<std::string> env = {"VESK_PACING_CHILD=1"};
    if (value != nullptr) env.push_back(std::string("VESK_UNCAPPED=") + value);
    std::vector<char*> envp;
    // The pointers refer into env, so they are taken only after its last push_back, which could
    // move the strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char filter[] = "--gtest_filter=Uncapped.Child";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter, nullptr};
    execve("/proc/self/exe", argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 fails the status check below.
    _exit(127);
  }
  // The parent drops its write ends; otherwise read would never report end of file and drain would
  // hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  };
  ChildResult r;
  r.out = drain(out_pipe[0]);
  r.err = drain(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.out << r.err;
  return r;
}

TEST(Uncapped, ReadFromEnvironmentAtStart) {
  struct Case {
    const char* value;
    bool want;
    const char* warning;  // Expected in stderr, or null for no warning.
  };
  const Case kCases[] = {
      {nullptr, false, nullptr},
      {"", false, nullptr},
      {" TRUE ", true, nullptr},
      {"oN", true, nullptr},
      {"0", false, nullptr},
      {"2", false, "vesk: VESK_UNCAPPED=\"2\" is neither 1 nor 0: frames stay paced by the display"},
  };
  for (const Case& c : kCases) {
    const ChildResult r = RunChild(c.value);
    const std::string label = c.value == nullptr ? "(unset)" : c.value;
    // A skipped child also exits with 0, so this printed text is what proves that Uncapped.Child
    // really ran.
    EXPECT_NE(r.out.find(c.want ? "uncapped=1" : "uncapped=0"), std::string::npos) << label << r.out;
    if (c.warning != nullptr) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << label << r.err;
    } else {
      EXPECT_EQ(r.err.find("VESK_UNCAPPED"), std::string::npos) << label << r.err;
    }
  }
}

}  // namespace
}  // namespace vesk::pacing
