// Applying a binary patch to a 32 MiB binary-like file (installed shared
// libraries one after another, with small changes scattered through it): our
// Patch into a file, against bspatch on bsdiff's patch of the same pair and
// xdelta3 decoding its own. Our patch carries bsdiff's own controls: bsdiff's
// patch is converted (bzip2 streams and 8-byte integers become raw DEFLATE and
// varints), so the three decoders rebuild the same file from the same choices.
//
// Each benchmark reports the peak resident memory of one apply run in a child
// process of its own ("peak_MiB"); ours runs this program again in its apply
// mode, so that none of the benchmark's own buffers count.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framework/base/numbers.h"
#include "framework/internal/update/delta.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileSize = 32u << 20;

std::string Dir() {
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / "orvan-bench-update").string();
    fs::create_directories(d);
    return d;
  }();
  return dir;
}
std::string PathOf(const char* name) { return Dir() + "/" + name; }

// Rebuilt files go to memory when it can take them, so that the disk's
// writeback, shared with whatever else runs, does not decide the times; each
// is removed when its benchmark ends.
std::string OutPath(const char* name) {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return std::string("/dev/shm/orvan-bench-update-") + name;
  return PathOf(name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
}

std::string g_self;

// Runs |argv| and returns its peak resident memory in KiB; throws when it fails.
// A child's peak counts the memory of the process it was started from, so the
// command is started from a small helper (this program in its --peak mode).
long RunMeasured(const std::vector<std::string>& argv);

// Installed shared libraries, each once, until the size is reached.
std::string BinaryLike() {
  std::set<fs::path> seen;
  std::vector<fs::path> libs;
  for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
    if (e.path().string().find(".so") == std::string::npos) continue;
    std::error_code ec;
    fs::path real = fs::canonical(e.path(), ec);
    if (ec || !fs::is_regular_file(real) || !seen.insert(real).second) continue;
    libs.push_back(real);
  }
  std::sort(libs.begin(), libs.end());
  std::string out;
  for (const auto& p : libs) {
    out += ReadFile(p.string());
    if (out.size() >= kFileSize) break;
  }
  if (out.size() < kFileSize) throw std::runtime_error("not enough shared libraries");
  out.resize(kFileSize);
  return out;
}

// Small changes every 128 KiB or so: some bytes changed, some inserted, some
// removed, as a rebuilt library would show.
std::string Changed(const std::string& old) {
  std::string out;
  out.reserve(old.size() + (1 << 20));
  uint64_t seed = 0x9e3779b97f4a7c15u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  size_t pos = 0;
  while (pos < old.size()) {
    size_t run = std::min(old.size() - pos, static_cast<size_t>(64 * 1024 + next() % (128 * 1024)));
    out.append(old, pos, run);
    pos += run;
    switch (next() % 3) {
      case 0:
        for (int i = 0; i < 16 && !out.empty(); ++i) out[out.size() - 1 - static_cast<size_t>(i)] ^= 0x5a;
        break;
      case 1:
        for (int i = 0; i < 12; ++i) out.push_back(static_cast<char>(next()));
        break;
      default: pos = std::min(old.size(), pos + 10); break;
    }
  }
  return out;
}

std::string Bunzip(std::string_view in) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init");
  std::string out;
  char buf[1 << 16];
  s.next_in = const_cast<char*>(in.data());
  s.avail_in = static_cast<unsigned>(in.size());
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    rc = BZ2_bzDecompress(&s);
    if (rc != BZ_OK && rc != BZ_STREAM_END) throw std::runtime_error("bad bzip2 stream");
    out.append(buf, sizeof buf - s.avail_out);
  }
  BZ2_bzDecompressEnd(&s);
  return out;
}

std::string RawDeflate(std::string_view in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate init");
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void PutUvarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// bsdiff's 8-byte sign-and-magnitude integers.
int64_t Offtin(const unsigned char* b) {
  int64_t y = b[7] & 0x7f;
  for (int i = 6; i >= 0; --i) y = y * 256 + b[i];
  return (b[7] & 0x80) ? -y : y;
}

// bsdiff 4's patch in our patch format, with the same controls.
std::string ConvertBsdiff(const std::string& p) {
  if (p.size() < 32 || p.compare(0, 8, "BSDIFF40") != 0) throw std::runtime_error("not a bsdiff patch");
  auto u = reinterpret_cast<const unsigned char*>(p.data());
  const auto ctrl_len = static_cast<size_t>(Offtin(u + 8)), diff_len = static_cast<size_t>(Offtin(u + 16));
  const std::string ctrl = Bunzip(std::string_view(p).substr(32, ctrl_len));
  const std::string diff = Bunzip(std::string_view(p).substr(32 + ctrl_len, diff_len));
  const std::string extra = Bunzip(std::string_view(p).substr(32 + ctrl_len + diff_len));
  std::string controls;
  const size_t n = ctrl.size() / 24;
  auto c = reinterpret_cast<const unsigned char*>(ctrl.data());
  for (size_t i = 0; i < n; ++i) {
    PutUvarint(controls, static_cast<uint64_t>(Offtin(c + 24 * i)));
    PutUvarint(controls, static_cast<uint64_t>(Offtin(c + 24 * i + 8)));
    const int64_t seek = Offtin(c + 24 * i + 16);
    PutUvarint(controls, (static_cast<uint64_t>(seek) << 1) ^ static_cast<uint64_t>(seek >> 63));
  }
  const std::string cz = RawDeflate(controls), dz = RawDeflate(diff), ez = RawDeflate(extra);
  std::string out;
  PutUvarint(out, n);
  PutUvarint(out, cz.size());
  PutUvarint(out, dz.size());
  return out + cz + dz + ez;
}

struct Inputs {
  int64_t new_size = 0;
};

// Made once per machine (bsdiff over 32 MiB takes a while) and kept in the
// temporary folder.
const Inputs& Prepare() {
  static const Inputs inputs = [] {
    Inputs in;
    const std::string stamp = PathOf("ready");
    if (!fs::exists(stamp)) {
      const std::string old = BinaryLike();
      const std::string changed = Changed(old);
      WriteFile(PathOf("old.bin"), old);
      WriteFile(PathOf("new.bin"), changed);
      Spawn({"bsdiff", PathOf("old.bin"), PathOf("new.bin"), PathOf("patch.bsdiff")});
      Spawn({"xdelta3", "-e", "-f", "-s", PathOf("old.bin"), PathOf("new.bin"), PathOf("patch.xd3")});
      WriteFile(PathOf("patch.vesk"), ConvertBsdiff(ReadFile(PathOf("patch.bsdiff"))));
      WriteFile(stamp, "");
    }
    in.new_size = static_cast<int64_t>(fs::file_size(PathOf("new.bin")));
    return in;
  }();
  return inputs;
}

class File {
 public:
  File(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~File() { ::close(fd_); }
  int fd() const { return fd_; }
  int64_t Size() const {
    struct stat st {};
    ::fstat(fd_, &st);
    return st.st_size;
  }
  vesk::update::ReadAtFunc ReaderAt() const {
    return [fd = fd_](char* buf, size_t n, int64_t off) -> vesk::Result<size_t> {
      ssize_t got = ::pread(fd, buf, n, off);
      if (got < 0) return vesk::Failf("pread failed");
      return static_cast<size_t>(got);
    };
  }

 private:
  int fd_;
};

vesk::Status ApplyOurs(const std::string& old_path, const std::string& patch_path, const std::string& out_path,
                       int64_t out_size) {
  File old(old_path, O_RDONLY), patch(patch_path, O_RDONLY), out(out_path, O_WRONLY | O_CREAT | O_TRUNC);
  // Output goes through a 1 MiB buffer, as a file writer would, rather than
  // one system call per 32 KiB piece.
  std::string buffer;
  buffer.reserve(1 << 20);
  auto flush = [&]() -> vesk::Status {
    std::string_view rest = buffer;
    while (!rest.empty()) {
      ssize_t n = ::write(out.fd(), rest.data(), rest.size());
      if (n < 0) return vesk::Failf("write failed");
      rest.remove_prefix(static_cast<size_t>(n));
    }
    buffer.clear();
    return vesk::Ok();
  };
  auto write = [&](std::string_view bytes) -> vesk::Status {
    if (buffer.size() + bytes.size() > buffer.capacity()) RETURN_IF_ERROR(flush());
    buffer.append(bytes);
    return vesk::Ok();
  };
  RETURN_IF_ERROR(vesk::update::Patch(write, out_size, old.ReaderAt(), old.Size(), patch.ReaderAt(), patch.Size()));
  return flush();
}

void Report(benchmark::State& state, long peak_kib, const std::string& result) {
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.SetBytesProcessed(state.iterations() * Prepare().new_size);
  if (ReadFile(result) != ReadFile(PathOf("new.bin"))) state.SkipWithError("the rebuilt file differs");
  fs::remove(result);
}

void BM_Patch(benchmark::State& state) {
  const Inputs& in = Prepare();
  const std::string out = OutPath("out.ours");
  for (auto _ : state) {
    auto st = ApplyOurs(PathOf("old.bin"), PathOf("patch.vesk"), out, in.new_size);
    if (!st) state.SkipWithError(st.error().Message().c_str());
  }
  Report(state,
         RunMeasured({g_self, "--apply", PathOf("old.bin"), PathOf("patch.vesk"), out, std::to_string(in.new_size)}),
         out);
}
BENCHMARK(BM_Patch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bspatch(benchmark::State& state) {
  Prepare();
  const std::string out = OutPath("out.bspatch");
  const std::vector<std::string> argv = {"bspatch", PathOf("old.bin"), out, PathOf("patch.bsdiff")};
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, RunMeasured(argv));
  Report(state, peak, out);
}
BENCHMARK(BM_Bspatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Xdelta3(benchmark::State& state) {
  Prepare();
  const std::string out = OutPath("out.xdelta3");
  const std::vector<std::string> argv = {"xdelta3", "-d", "-f", "-s", PathOf("old.bin"), PathOf("patch.xd3"), out};
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, RunMeasured(argv));
  Report(state, peak, out);
}
BENCHMARK(BM_Xdelta3)->Unit(benchmark::kMillisecond)->UseRealTime();

long RunMeasured(const std::vector<std::string>& argv) {
  const std::string out = PathOf("peak.txt");
  std::vector<std::string> full = {g_self, "--peak", out};
  full.insert(full.end(), argv.begin(), argv.end());
  Spawn(full);
  auto kib = vesk::ParseInt<long>(ReadFile(out));
  if (!kib) throw std::runtime_error("no peak measured");
  return *kib;
}

// The --peak mode: runs the command as a child and writes its peak in KiB.
int MeasurePeak(const char* out, char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  WriteFile(out, std::to_string(ru.ru_maxrss));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--peak") == 0) return MeasurePeak(argv[2], argv + 3);
  if (argc == 6 && std::strcmp(argv[1], "--apply") == 0) {
    auto size = vesk::ParseInt<int64_t>(argv[5]);
    // The parent sees the failure in the exit status.
    return size && ApplyOurs(argv[2], argv[3], argv[4], *size) ? 0 : 1;
  }
  g_self = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
