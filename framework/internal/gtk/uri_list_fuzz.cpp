// URI lists arrive from whatever program a drop comes from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/gtk/surface_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : vesk::gtk::FilesOfURIList(in)) {
    if (path.empty() || path[0] != '/') std::abort();
  }
  return 0;
}
