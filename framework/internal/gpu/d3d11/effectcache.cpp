/*
 * Turns effect sources into pixel shader bytecode and then into shaders. makeEffectShader uses
 * stored bytecode if it has some, else asks compileEffectCode, which goes through the published
 * effectCache or, before there is one, compiles directly. The cache finds the source's effectEntry
 * under mu_ and runs it outside the lock, on a worker or on the asking thread, whichever comes
 * first. A run tries the disk file, then the compiler, and saves what it compiled. Bytecode the
 * device refuses comes back through rejected.
 */
#include "framework/internal/gpu/d3d11/effectcache.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "framework/base/files.h"
#include "framework/base/paths.h"

namespace vesk::gpu::d3d11 {

namespace fs = std::filesystem;

namespace {

// Goes into the sum that names the cache file, ahead of the effect text. Entry point and profile
// match those passed to the compiler, so a change there needs a change here, or files made with
// the old settings would still be found.
constexpr std::string_view kKeyPrefix = "ps_4_0 effectps O3 IEEE\n";

// Published once, after the cache is complete; never destroyed, since
// compile workers may still run while the process exits.
std::atomic<effectCache*> g_hook{nullptr};

}  // namespace

// Called under once and without mu_, so it uses only its own entry and the cache's const members.
// A failed compile stays in err and is what later askers get.
void effectEntry::run() {
  const std::string full = EffectSource(src);
  if (!c->dir().empty()) {
    path = effectCachePath(c->dir(), full);
    if (std::optional<Bytes> bytes = readEffectCode(path)) {
      code = std::move(*bytes);
      fromFile = true;
      return;
    }
  }
  Result<Bytes> r = c->compiler()(full, "effectps", "ps_4_0");
  if (!r) {
    err = r.error();
    return;
  }
  code = std::move(*r);
  if (!c->dir().empty()) saveEffectCode(path, code);
}

effectCache::effectCache(Compiler compiler, std::string dir, int64_t slots)
    : compiler_(std::move(compiler)), dir_(std::move(dir)), slots_(std::max<int64_t>(1, slots)) {}

effectCache::~effectCache() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    queue_.clear();
    // Joined outside the lock, because a worker must take mu_ again to see stop_ and return.
    workers.swap(workers_);
  }
  work_.notify_all();
  for (std::thread& t : workers) t.join();
}

std::shared_ptr<effectEntry> effectCache::entry(std::string_view src) {
  std::lock_guard lock(mu_);
  auto [it, fresh] = byKey_.try_emplace(std::string(src));
  if (fresh) {
    it->second = std::make_shared<effectEntry>();
    it->second->c = this;
    it->second->src = std::string(src);
  }
  return it->second;
}

Result<Bytes> effectCache::code(std::string_view src) {
  const std::shared_ptr<effectEntry> e = entry(src);
  std::call_once(e->once, [&] { e->run(); });
  // Once call_once has returned, run's writes are visible and nothing changes err or code again,
  // so both are read without mu_.
  if (e->err) return Fail(*e->err);
  return e->code;
}

void effectCache::precompile(std::string_view src) {
  // entry locks mu_ itself, so it must come before the lock below: the mutex is not recursive.
  std::shared_ptr<effectEntry> e = entry(src);
  std::lock_guard lock(mu_);
  if (stop_) return;
  queue_.push_back(std::move(e));
  // A thread starts only when none is waiting and the pool has room. With 2 slots and long
  // compiles, the first two calls start one each; the third only queues, and a worker finds it on
  // returning to its wait.
  if (idle_ == 0 && static_cast<int64_t>(workers_.size()) < slots_) {
    try {
      workers_.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
      // No worker: the entry waits for a later one, and a drawing that needs
      // it first compiles it itself.
    }
  } else {
    work_.notify_one();
  }
}

void effectCache::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    idle_++;
    // The wait releases mu_, so precompile sees idle_ above 0 only while a worker is parked here.
    // With work queued the predicate holds at once and the count drops again before mu_ is free.
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    idle_--;
    if (stop_) return;
    std::shared_ptr<effectEntry> e = std::move(queue_.front());
    queue_.pop_front();
    // Compiling unlocked lets other askers and workers go on. A source queued twice finds its once
    // done or waits for it.
    lock.unlock();
    std::call_once(e->once, [&] { e->run(); });
    lock.lock();
  }
}

Result<Bytes> effectCache::rejected(std::string_view src) {
  const std::shared_ptr<effectEntry> e = entry(src);
  std::call_once(e->once, [&] { e->run(); });
  if (!e->fromFile) return Fail(Error("d3d11: the compiled effect was refused"));
  std::call_once(e->again, [&] {
    // The file passed the header check but is damaged: were it kept, being
    // read would keep it the newest and the effect would never draw again.
    std::error_code ec;
    fs::remove(PathFromUtf8(e->path), ec);
    Result<Bytes> r = compiler_(EffectSource(e->src), "effectps", "ps_4_0");
    if (!r) {
      e->err2 = r.error();
      return;
    }
    // code keeps the refused bytes, since other threads may be copying them; the fresh ones go to
    // code2.
    e->code2 = std::move(*r);
    saveEffectCode(e->path, e->code2);
  });
  if (e->err2) return Fail(*e->err2);
  return e->code2;
}

int64_t compileSlots(int64_t processors) { return std::max<int64_t>(1, processors - 1); }

void PrecompileEffect(std::string_view src) {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* c = new effectCache(compile, effectCacheDir(),
                              compileSlots(static_cast<int64_t>(std::thread::hardware_concurrency())));
    g_hook.store(c, std::memory_order_release);
  });
  g_hook.load(std::memory_order_acquire)->precompile(src);
}

Result<Bytes> compileEffectCode(std::string_view src) {
  if (effectCache* c = g_hook.load(std::memory_order_acquire)) return c->code(src);
  return CompileEffect(src);
}

Result<Bytes> rejectedEffectCode(std::string_view src) {
  if (effectCache* c = g_hook.load(std::memory_order_acquire)) return c->rejected(src);
  return Fail(Error("d3d11: the compiled effect was refused"));
}

std::string effectCachePath(const std::string& dir, std::string_view full_text) {
  std::string key(kKeyPrefix);
  key.append(full_text);
  return JoinPath(dir, SourceSum(key) + ".dxbc");
}

std::optional<Bytes> readEffectCode(const std::string& path) {
  std::error_code ec;
  // A folder or a dangling link under the name is no file.
  if (!fs::is_regular_file(PathFromUtf8(path), ec)) return std::nullopt;
  // Oversized files are refused unread; one that grows meanwhile is read one
  // byte past the size seen, which then disagrees with its size field.
  const uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
  if (ec || size > static_cast<uintmax_t>(kEffectCacheBytes)) return std::nullopt;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes(static_cast<size_t>(size) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Asking for one byte past the end sets the stream's fail bits, so the count decides. A file
  // seen at 33554432 bytes that has grown since gives 33554433 and is refused.
  const std::streamsize n = in.gcount();
  if (n <= 0 || n > kEffectCacheBytes) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  if (!dxbcValid(bytes)) return std::nullopt;
  fs::last_write_time(PathFromUtf8(path), fs::file_time_type::clock::now(), ec);
  return bytes;
}

void saveEffectCode(const std::string& path, std::span<const uint8_t> code) {
  const std::string dir = DirName(path);
  if (!files::MakeDirs(dir)) return;
  const Status st = files::WriteFileAtomic(
      path, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
  if (st) trimEffectCache(dir);
}

void trimEffectCache(const std::string& dir, int64_t limit) {
  struct file {
    fs::path name;
    int64_t size = 0;
    fs::file_time_type used;
  };
  std::vector<file> list;
  int64_t sum = 0;
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(dir), ec);
  if (ec) return;
  // Stepped with an error code: a read error ends the walk instead of throwing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& de = *it;
    std::error_code e2;
    // is_regular_file follows links, so links need their own test.
    if (!de.is_regular_file(e2) || de.is_symlink(e2)) continue;
    const uintmax_t size = de.file_size(e2);
    if (e2) continue;
    const fs::file_time_type used = de.last_write_time(e2);
    if (e2) continue;
    list.push_back({de.path(), static_cast<int64_t>(size), used});
    sum += static_cast<int64_t>(size);
  }
  std::sort(list.begin(), list.end(), [](const file& a, const file& b) { return a.used < b.used; });
  for (const file& f : list) {
    if (sum <= limit) break;
    std::error_code e3;
    // A file that cannot be removed still counts, so newer ones go in its place. With 30, 1 and 2
    // MiB, oldest first, and a limit of 32, removing the first leaves 3 and ends the loop.
    if (fs::remove(f.name, e3) && !e3) sum -= f.size;
  }
}

Result<uint64_t> makeEffectShader(const scene::Effect& e, CreatePixelShader create) {
  Result<uint64_t> out = [&]() -> Result<uint64_t> {
    const std::span<const uint8_t> stored = e.HLSL.CompiledFor(SourceSum(EffectSource(e.HLSL.Source)));
    // Declared out here because code only views these bytes and create still needs them.
    Bytes compiled;
    std::span<const uint8_t> code = stored;
    if (code.empty()) {
      Result<Bytes> r = compileEffectCode(e.HLSL.Source);
      if (!r) return Fail(Error::WithText(r.error(), fmt::format("d3d11: the effect {}: {}", e.Name, r.error().Message())));
      compiled = std::move(*r);
      code = compiled;
    }
    auto [ps, hr] = create(code);
    if (ps == 0 && stored.empty()) {
      // Bytecode from a damaged cache file: the file goes and the source is
      // compiled once more.
      if (Result<Bytes> again = rejectedEffectCode(e.HLSL.Source)) {
        std::tie(ps, hr) = create(*again);
      }
    }
    if (ps == 0) {
      return Fail(Error(fmt::format("d3d11: cannot create the pixel shader of the effect {}: {:#x}", e.Name,
                                    static_cast<uint32_t>(hr))));
    }
    return ps;
  }();
  if (!out) fmt::print(stderr, "{}\n", out.error().Message());
  return out;
}

}  // namespace vesk::gpu::d3d11
