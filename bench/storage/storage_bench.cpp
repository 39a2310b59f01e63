// The temporary-folder walk against du -sb (coreutils) on the same tree of
// 100,000 files in 1,000 folders, warm cache, in one run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/internal/app/storage.h"
#include "framework/base/testing/temp_dir.h"

namespace {

// Times two ways of adding up the same file tree: dirTreeStats inside this process, and a du
// process started anew in each iteration, so that its start and exit count too. Tree builds the
// files through function-local statics, once, for whichever benchmark asks first, and both then
// read the same path.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

const std::string& Tree() {
  static vesk::testing::TempDir* dir = new vesk::testing::TempDir("orvan-bench-tree");
  static const std::string root = [] {
    std::string r = dir->path() + "/tree";
    ::mkdir(r.c_str(), 0755);
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = fmt::format("{}/d{:04}", r, d);
      ::mkdir(folder.c_str(), 0755);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        int fd = ::open(fmt::format("{}/f{:03}", folder, f).c_str(), O_WRONLY | O_CREAT, 0644);
        // Sizes run from 0 to 99 * 7 + 12 = 705 bytes; file 2 of folder 15 gets 14 + 2 = 16. An
        // empty file is created but not written.
        const std::string data(static_cast<size_t>(f * 7 + d % 13), 'x');
        if (!data.empty() && ::write(fd, data.data(), data.size()) < 0) std::abort();
        ::close(fd);
      }
    }
    orvan::app::dirTreeStats(r);  // warm the cache
    return r;
  }();
  return root;
}

void BM_DirTreeStats(benchmark::State& state) {
  const std::string& root = Tree();
  for (auto _ : state) {
    orvan::app::treeStats st = orvan::app::dirTreeStats(root);
    benchmark::DoNotOptimize(st);
    if (!st.Complete) state.SkipWithError("incomplete walk");
  }
}
BENCHMARK(BM_DirTreeStats)->Unit(benchmark::kMillisecond);

void BM_DuSb(benchmark::State& state) {
  const std::string& root = Tree();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child silences du's output before the exec. If du cannot be started, the exit code 127
      // reaches the parent's status check as a failure.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execlp("du", "du", "-sb", root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("du failed");
  }
}
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
