#include <windows.h>

#include "framework/services.h"

namespace vesk::internal {

std::string taskStack() {
  void* frames[48];
  USHORT n = ::RtlCaptureStackBackTrace(0, 48, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) out.append(fmt::format("{}\n", frames[i]));
  return out;
}

}  // namespace vesk::internal
