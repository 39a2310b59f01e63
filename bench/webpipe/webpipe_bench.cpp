// One response body of 1 GiB from a writer thread to a reader thread: through
// the response pipe (1 MiB limit, 64 KiB writes, 256 KiB reads) and through a
// Linux pipe whose buffer is raised to 1 MiB (pipe2, F_SETPIPE_SZ), same sizes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/internal/schemestream/pipe.h"

namespace {

constexpr int64_t kTotal = int64_t{1} << 30;
constexpr size_t kWrite = 64 * 1024;
constexpr size_t kRead = 256 * 1024;
constexpr int64_t kLimit = 1 << 20;

void BM_ResponsePipe(benchmark::State& state) {
  std::vector<uint8_t> piece(kWrite, 'x'), dst(kRead);
  for (auto _ : state) {
    auto p = vesk::schemestream::Pipe::NewPipe(kLimit);
    std::thread writer([&] {
      for (int64_t sent = 0; sent < kTotal; sent += kWrite) {
        if (!p->Write(piece)) std::abort();
      }
      p->Close();
    });
    int64_t got = 0;
    for (;;) {
      auto r = p->Read(dst, 0);
      got += r.n;
      if (r.err) break;
    }
    writer.join();
    if (got != kTotal) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_ResponsePipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KernelPipe(benchmark::State& state) {
  std::vector<uint8_t> piece(kWrite, 'x'), dst(kRead);
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    if (::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kLimit)) < 0) std::abort();
    std::thread writer([&] {
      for (int64_t sent = 0; sent < kTotal;) {
        ssize_t n = ::write(fds[1], piece.data(), piece.size());
        if (n <= 0) std::abort();
        sent += n;
      }
      ::close(fds[1]);
    });
    int64_t got = 0;
    for (;;) {
      ssize_t n = ::read(fds[0], dst.data(), dst.size());
      if (n < 0) std::abort();
      if (n == 0) break;
      got += n;
    }
    writer.join();
    ::close(fds[0]);
    if (got != kTotal) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_KernelPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
