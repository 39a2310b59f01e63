// Playback reads of a share file: whole-file and 1 MiB random-range GETs through
// the range proxy over the SMB driver, beside rclone serving the same smbd share
// over HTTP. The proxy should move at least 1.2 times rclone's bytes per second;
// "ttfb_ms" is the time to the first byte of a seek (a ranged GET).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/internal/filesource/range_proxy.h"
#include "app/internal/smb/smb.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/smbd_launcher.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/webdav_launcher.h"

namespace {

// A whole multiple of the 512 KiB block written in P(), so the file comes out at exactly this
// size, which BM_WholeFile checks for.
constexpr int64_t kFileSize = 64 << 20;
constexpr int64_t kRange = 1 << 20;

struct Peers {
  std::unique_ptr<vesk::testing::TempDir> dir;
  std::unique_ptr<vesk::testing::SmbdLauncher> smbd;
  std::unique_ptr<vesk::testing::RcloneHttpLauncher> rclone;
  std::shared_ptr<orvan::filesource::RangeProxy> proxy;
  std::string proxy_url;
  std::string rclone_url;
  // Set only after every peer has started. While it is false, some of the pointers above may be
  // null and the URLs empty.
  bool ok = false;
};

Peers& P() {
  // The object is made on first use and never deleted, so main has to release what it holds. A
  // failed step returns it early with ok still false and keeps whatever had already started.
  static Peers* p = [] {
    auto* peers = new Peers();
    peers->dir = std::make_unique<vesk::testing::TempDir>("bench-filesource");
    std::string share = peers->dir->path() + "/share";
    std::filesystem::create_directories(share);
    {
      // The inner scope closes the stream, so all the data is written out before the file is
      // shared.
      std::ofstream out(share + "/big.bin", std::ios::binary);
      std::mt19937_64 rng(7);
      std::vector<uint64_t> block(1 << 16);
      // Each block is 65,536 words of 8 bytes, 512 KiB, so 128 writes make the 64 MiB.
      for (int64_t written = 0; written < kFileSize; written += block.size() * 8) {
        for (auto& v : block) v = rng();
        out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
      }
    }
    // The share is opened as guest, which need not be the file's owner. The add option leaves the
    // other permission bits as they were.
    std::filesystem::permissions(share + "/big.bin", std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    peers->smbd = vesk::testing::SmbdLauncher::Start({{"Share", share, vesk::testing::SmbdLauncher::kGuest}});
    if (!peers->smbd) return peers;
    std::string port = std::to_string(peers->smbd->port());
    // rclone reads from the same smbd through its own SMB backend, so both sides have the same
    // server and file behind them.
    peers->rclone = vesk::testing::RcloneHttpLauncher::Start(":smb,host=127.0.0.1,port=" + port + ",user=guest:Share");
    if (!peers->rclone) return peers;
    auto fs = orvan::smb::NewFS("smb://127.0.0.1:" + port + "/Share", "", "");
    if (!fs) return peers;
    auto proxy = orvan::filesource::NewRangeProxy(*fs);
    if (!proxy) return peers;
    peers->proxy = *proxy;
    peers->proxy_url = peers->proxy->FileURL("/big.bin");
    peers->rclone_url = fmt::format("http://127.0.0.1:{}/big.bin", peers->rclone->port());
    peers->ok = true;
    return peers;
  }();
  return *p;
}

vesk::HttpClient& Client() {
  static vesk::HttpClient* c = [] {
    vesk::HttpClientOptions o;
    o.proxy = nullptr;
    return new vesk::HttpClient(o);
  }();
  return *c;
}

// Reads one GET to its end; the bytes read, and the time to the first byte.
int64_t Fetch(const std::string& url, const std::string& range, double* ttfb_ms) {
  vesk::HttpRequest r;
  r.url = url;
  if (!range.empty()) r.headers.Set("Range", range);
  // The clock starts before the request is opened, so the time to the first byte includes opening
  // it.
  auto start = std::chrono::steady_clock::now();
  auto stream = Client().Open(vesk::Context(), r);
  // Failures give -1, which never equals an expected length, so callers need only one comparison.
  // That also catches an ignored range: 64 MiB would come back where 1 MiB was asked for.
  if (!stream) return -1;
  std::vector<char> buf(1 << 20);
  int64_t total = 0;
  bool first = true;
  for (;;) {
    auto n = (*stream)->Read(buf.data(), buf.size());
    if (!n) return -1;
    if (first && ttfb_ms) *ttfb_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    first = false;
    if (*n == 0) break;
    total += static_cast<int64_t>(*n);
  }
  return total;
}

const std::string& UrlFor(int which) { return which == 0 ? P().proxy_url : P().rclone_url; }

void BM_WholeFile(benchmark::State& state) {
  // This first call to P() starts the peers ahead of the timed loop, so their start-up is not
  // measured.
  if (!P().ok) return state.SkipWithError("smbd or rclone unavailable");
  for (auto _ : state) {
    if (Fetch(UrlFor(static_cast<int>(state.range(0))), "", nullptr) != kFileSize) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.SetLabel(state.range(0) == 0 ? "range proxy over smb" : "rclone serve http");
}

void BM_RandomRange(benchmark::State& state) {
  if (!P().ok) return state.SkipWithError("smbd or rclone unavailable");
  // Seeded anew for each run, so the proxy and rclone get the same sequence of offsets.
  std::mt19937_64 rng(11);
  double ttfb_sum = 0;
  for (auto _ : state) {
    // The start stays below 63 MiB, so a full range always fits in the file. Both ends of an HTTP
    // range are inclusive, hence the minus 1: a start of 0 asks for bytes 0-1048575.
    int64_t start = static_cast<int64_t>(rng() % static_cast<uint64_t>(kFileSize - kRange));
    double ttfb = 0;
    if (Fetch(UrlFor(static_cast<int>(state.range(0))), fmt::format("bytes={}-{}", start, start + kRange - 1), &ttfb) != kRange)
      return state.SkipWithError("short read");
    ttfb_sum += ttfb;
  }
  state.SetBytesProcessed(state.iterations() * kRange);
  // The mean over all iterations, each of which added its own time to the sum.
  state.counters["ttfb_ms"] = ttfb_sum / static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "range proxy over smb" : "rclone serve http");
}

// Real time is used because much of the work happens in the server processes, which this thread's
// CPU time would not show.
BENCHMARK(BM_WholeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RandomRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The peers are stopped here, not by static destruction order.
  auto& p = P();
  // The order runs from reader to source: the proxy and rclone both read from smbd, and smbd
  // serves files out of the directory, which goes last. After a partial start some pointers are
  // null, so the proxy is tested before Close, while reset does nothing on null.
  if (p.proxy) (void)p.proxy->Close();
  p.proxy.reset();
  p.rclone.reset();
  p.smbd.reset();
  p.dir.reset();
  return 0;
}
