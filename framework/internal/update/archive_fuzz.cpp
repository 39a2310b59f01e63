#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "framework/base/paths.h"
#include "framework/internal/update/archive.h"

// Unpacks the input into a fresh temporary root, then removes it. The small
// ceiling keeps a claimed huge entry from filling the disk while fuzzing. The
// folder is the process's own, so that two fuzzing runs at once do not empty
// each other's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base =
      vesk::JoinPath(vesk::TempDirPath(), "vesk-archive-fuzz-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  size_t pos = 0;
  vesk::update::ReadFunc read = [&](char* buf, size_t n) -> vesk::Result<size_t> {
    size_t k = std::min(n, size - pos);
    std::copy_n(data + pos, k, buf);
    pos += k;
    return k;
  };
  (void)vesk::update::internal::ExtractArchive(read, base + "/root", 1 << 20);
  std::filesystem::remove_all(base);
  return 0;
}
