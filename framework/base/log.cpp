#include "framework/base/log.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace vesk::log {
namespace {

std::mutex& Mu() {
  static auto* mu = new std::mutex;
  return *mu;
}
// Guarded by Mu().
std::function<void(std::string_view)>& Sink() {
  static auto* sink = new std::function<void(std::string_view)>;
  return *sink;
}

}  // namespace

std::string Timestamp() {
  const time_t now = time(nullptr);
  struct tm tm_local;
#if defined(_WIN32)
  localtime_s(&tm_local, &now);
#else
  localtime_r(&now, &tm_local);
#endif
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tm_local.tm_year + 1900, tm_local.tm_mon + 1,
                     tm_local.tm_mday, tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec);
}

void Print(std::string_view line) {
  std::string out = Timestamp();
  out.append(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::lock_guard lock(Mu());
  if (Sink()) {
    Sink()(out);
    return;
  }
  size_t off = 0;
  while (off < out.size()) {
    const ssize_t n = ::write(2, out.data() + off, out.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

void SetSinkForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(Mu());
  Sink() = std::move(sink);
}

}  // namespace vesk::log
