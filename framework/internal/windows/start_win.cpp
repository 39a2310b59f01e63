// The program's platform on Windows: the back end, with pages shown by the
// WebView2 Runtime installed on the machine (or the loader beside the
// executable).
#include "framework/internal/windows/start_win.h"

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/page_win.h"

namespace vesk::windows {

std::unique_ptr<platform::Backend> newProgramBackend() {
  // Before the first window: page windows ask for the environment at creation.
  useWebView2Runtime();
  return std::make_unique<Backend>();
}

}  // namespace vesk::windows
