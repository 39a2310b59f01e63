// A download's name is what the page or the server suggests. Whatever it is, the
// file lands in the downloads folder itself under a name every system keeps as
// an ordinary file, and a numbered alternative stays beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/internal/platform/downloads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::platform;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string name = downloadName(in);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) std::abort();

  const std::string win = windowsFileName(name);
  if (win.empty() || win.back() == '.' || win.back() == ' ') std::abort();
  for (char c : win) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      std::abort();
  }
  // A safe name is left as it is: nothing is reserved twice.
  if (windowsFileName(win) != win) std::abort();
  if (windowsFileName(in).find_first_of("/\\") != std::string::npos) std::abort();

  const std::string folder = "/home/ann/Downloads/";
  const std::string numbered = numberedPath(folder + win, 2);
  if (!numbered.starts_with(folder) || numbered.find_first_of("/\\", folder.size()) != std::string::npos)
    std::abort();
  return 0;
}
