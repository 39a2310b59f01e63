#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/internal/update/delta.h"

// Applies the input as a delta from 1.0.0 to 1.1.0 over a small installed folder,
// the process's own, so that two fuzzing runs at once do not disturb each other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = [] {
    std::string b = vesk::JoinPath(vesk::TempDirPath(), "vesk-delta-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(b + "/old/lib");
    (void)vesk::files::WriteFileAtomic(b + "/old/app.bin", "old binary");
    (void)vesk::files::WriteFileAtomic(b + "/old/lib/same.dll", "unchanged");
    return b;
  }();
  // Registered once |base| is made, so that it runs before |base| is destroyed.
  static const bool cleaned_at_exit = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(base, ec);
    });
    return true;
  }();
  (void)cleaned_at_exit;
  std::filesystem::remove_all(base + "/new");
  vesk::update::ReadAtFunc read = [&](char* buf, size_t n, int64_t off) -> vesk::Result<size_t> {
    if (off < 0 || static_cast<uint64_t>(off) >= size) return size_t{0};
    size_t k = std::min(n, size - static_cast<size_t>(off));
    std::copy_n(data + off, k, buf);
    return k;
  };
  (void)vesk::update::ApplyDelta(read, static_cast<int64_t>(size), "1.0.0", "1.1.0", base + "/old", base + "/new");
  std::filesystem::remove_all(base + "/new");
  return 0;
}
