/*
 * Supplies the logger's local time conversion and its write loop to standard error on Windows.
 */
#include <time.h>
#include <windows.h>

#include <algorithm>
#include <string_view>

namespace vesk::log::internal {

void LocalTime(time_t t, struct tm* out) { localtime_s(out, &t); }

void WriteStandardError(std::string_view text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  size_t off = 0;
  while (off < text.size()) {
    DWORD wrote = 0;
    // WriteFile counts in a DWORD, so longer text goes out in pieces of at most 1 MiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - off, 1 << 20));
    if (!WriteFile(h, text.data() + off, want, &wrote, nullptr) || wrote == 0) break;
    off += wrote;
  }
}

}  // namespace vesk::log::internal
