#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vesk::log::internal {

void LocalTime(time_t t, struct tm* out) { localtime_r(&t, out); }

void WriteStandardError(std::string_view text) {
  size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(2, text.data() + off, text.size() - off);
    // A caught signal may interrupt a write that waits for room; the rest of
    // the line still goes, or the next line would go on where this one stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

}  // namespace vesk::log::internal
