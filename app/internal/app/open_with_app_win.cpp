// The Open With registration of the running program: its executable, its
// identifier and the video extensions of the file sources.
#include <windows.h>

#include <string>
#include <vector>

#include "app/internal/app/open_with.h"
#include "app/internal/filesource/media_names.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/single_instance.h"

namespace orvan::app {

bool supportsWindowsOpenWithReg() { return true; }

vesk::Result<openWithPaths> windowsOpenWithPaths() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    // A path that does not fit is cut short and the call returns the buffer's size, so only a
    // smaller count is a whole path.
    DWORD n = vesk::windows::GetModuleFileNameWFn()(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(vesk::Error("the executable's path is unknown"));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    // Sizes double from 260 to 33280; that last size is still tried before this gives up.
    if (buf.size() > 32768) return std::unexpected(vesk::Error("the executable's path is too long"));
    buf.resize(buf.size() * 2);
  }
  // The resize to n cut off the terminator, and wstr gets only a pointer, so the end must be
  // marked again.
  buf.push_back(L'\0');
  std::string exe = vesk::windows::wstr(reinterpret_cast<const char16_t*>(buf.data()));
  // Accepts C:\x, C:/x and paths that start with two backslashes. C:x is refused, being relative
  // to the drive's current directory.
  const bool absolute = (exe.size() > 2 && exe[1] == ':' && (exe[2] == '\\' || exe[2] == '/')) ||
                        exe.starts_with("\\\\");
  if (!absolute) return std::unexpected(vesk::Error("the executable's path is not absolute: " + exe));
  return internal::openWithPathsFor(exe);
}

bool isWindowsOpenWithRegistered() {
  // A failed path lookup is handed on unopened and reads as not registered.
  return internal::isOpenWithRegisteredFor(vesk::build().identifier, windowsOpenWithPaths(),
                                           filesource::VideoExtensions());
}

vesk::Status registerWindowsOpenWith() {
  return internal::registerOpenWithFor(vesk::build().identifier, windowsOpenWithPaths(),
                                       filesource::VideoExtensions());
}

}  // namespace orvan::app
