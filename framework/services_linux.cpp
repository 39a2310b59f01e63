/*
 * Renders the calling thread's stack, at most 48 frames, as one newline-ended line per frame, and
 * falls back to raw addresses when backtrace_symbols returns null.
 */
#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "framework/services.h"

namespace vesk::internal {

std::string taskStack() {
  void* frames[48];
  int n = ::backtrace(frames, 48);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (names) {
      out.append(names.get()[i]);
    } else {
      out.append(fmt::format("{}", frames[i]));
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace vesk::internal
