// Effect pixel shaders: compiled once per distinct source per process, early
// and in the background when asked, with the compiled bytecode kept on disk
// across runs in a folder trimmed to 32 MiB.
//
// THREAD-SAFETY: everything here may be called from any thread. An effectCache
// guards its table with mu_; an entry compiles at most once, later askers wait
// for that run. Compiles run on a fixed pool of workers.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_EFFECTCACHE_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_EFFECTCACHE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/internal/gpu/d3d11/shader.h"
#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/effect.h"

namespace vesk::gpu::d3d11 {

inline constexpr int64_t kEffectCacheBytes = 33554432;

class effectCache;

// One effect source and its compiled bytecode.
struct effectEntry {
  effectCache* c = nullptr;
  std::string src;
  std::once_flag once;
  Bytes code;
  std::optional<Error> err;
  // Set by run: the bytecode was read from this cache file.
  bool fromFile = false;
  std::string path;
  // A second, last compile after the file's bytes were rejected.
  std::once_flag again;
  Bytes code2;
  std::optional<Error> err2;

  void run();
};

class effectCache {
 public:
  // |compiler| compiles a full effect text; |dir| is the cache folder, empty
  // for none; |slots| the number of compile workers (at least 1).
  effectCache(Compiler compiler, std::string dir, int64_t slots);
  // Drops queued work and waits for running compiles.
  ~effectCache();
  effectCache(const effectCache&) = delete;
  effectCache& operator=(const effectCache&) = delete;

  std::shared_ptr<effectEntry> entry(std::string_view src);
  // The bytecode of |src|, compiling it at most once.
  Result<Bytes> code(std::string_view src);
  // Queues |src| for a worker and returns at once, also when no worker can
  // start.
  void precompile(std::string_view src);
  // The bytecode of |src| was refused by the device. When it came from a
  // cache file, removes the file and compiles the source once more; else
  // fails.
  Result<Bytes> rejected(std::string_view src);

  const std::string& dir() const { return dir_; }
  int64_t slots() const { return slots_; }
  const Compiler& compiler() const { return compiler_; }

 private:
  void worker();

  const Compiler compiler_;
  const std::string dir_;
  const int64_t slots_;
  std::mutex mu_;
  std::condition_variable work_;  // Paired with mu_.
  // Guarded by mu_.
  std::unordered_map<std::string, std::shared_ptr<effectEntry>> byKey_;
  std::deque<std::shared_ptr<effectEntry>> queue_;
  std::vector<std::thread> workers_;
  int64_t idle_ = 0;
  bool stop_ = false;
};

// The number of compile workers for |processors| processors.
int64_t compileSlots(int64_t processors);

// Starts compiling |src| in the background; the first call makes the
// process's cache and publishes it as the compiler hook.
void PrecompileEffect(std::string_view src);
// Hands PrecompileEffect to the custom shaders, which then start compiling
// each effect as soon as they have made its text. Called when the renderer
// sets up its device; later calls do nothing.
void InstallPrecompileEffect();
// Through the process's cache once there is one, else compiled at once.
Result<Bytes> compileEffectCode(std::string_view src);
// After the device refused bytecode compileEffectCode gave for |src|.
Result<Bytes> rejectedEffectCode(std::string_view src);

// The cache folder, "Vesk/ShaderCache" in the user's cache folder; empty when
// that is unknown.
std::string effectCacheDir();
// The file of a full effect text in |dir|.
std::string effectCachePath(const std::string& dir, std::string_view full_text);
// The bytes of a valid cache file, or none: a missing, unreadable, oversized or
// damaged file, a folder or a dangling link all count as none. A file read is
// touched, so that trimming removes the least recently used first.
std::optional<Bytes> readEffectCode(const std::string& path);
// Stores |code| under |path| through a temporary file and a rename, then
// trims the folder; any failure only skips the disk cache.
void saveEffectCode(const std::string& path, std::span<const uint8_t> code);
// Removes the oldest files of |dir| until at most |limit| bytes remain.
void trimEffectCache(const std::string& dir, int64_t limit = kEffectCacheBytes);

// The device's pixel-shader maker: a handle, or 0 and the failure's result
// code.
using CreatePixelShader = FunctionRef<std::pair<uint64_t, int32_t>(std::span<const uint8_t>)>;
// The pixel shader of |e|: its stored bytecode while that was made from the
// texts of this program, else compiled. Failures are written to standard
// error as one line and returned.
Result<uint64_t> makeEffectShader(const scene::Effect& e, CreatePixelShader create);

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_EFFECTCACHE_H_
