/*
 * Reads, renames and replaces files through raw calls that return an error number, 0 for success,
 * and turns a final failure into an Error naming the operation and its paths. Reads, replaces and
 * plain renames go through retryInUse, while renameOver tries once. Apart from that, a flag behind
 * a mutex records that file watches are closed; nothing here reopens them.
 */
#include "framework/app_files.h"

#include <mutex>
#include <thread>

#include "framework/app_files_sys.h"
#include "framework/base/files.h"

namespace vesk {

namespace {

constexpr int kInUseAttempts = 10;
constexpr int kReadAttempts = 5;

Error RenameError(const std::string& from, const std::string& to, int err) {
  return internal::sysError(err, "rename " + from + " " + to);
}

std::mutex g_watch_mu;
bool g_watch_closed = false;  // Guarded by g_watch_mu.

}  // namespace

void realSleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Errors that are not transient return at once. Ten failures sleep nine times, 100 + 200 + ... +
// 900 = 4500 ms in total, as the last attempt returns without waiting.
int retryInUse(const std::function<int()>& op, const sleepFunc& sleep) {
  int err = 0;
  for (int n = 1;; ++n) {
    err = op();
    if (err == 0 || n == kInUseAttempts || !files::IsTransientError(err)) return err;
    sleep(std::chrono::milliseconds(100 * n));
  }
}

Result<std::string> readAppFile(const std::string& path, const sleepFunc& sleep) {
  std::string data;
  auto read = [&] { return retryInUse([&] { return internal::readRegular(path, data); }, sleep); };
  // This loop handles only a missing file; each read() inside it has its own in-use retries. Its
  // waits add up to at most 10 + 20 + 30 + 40 = 100 ms.
  for (int n = 1;; ++n) {
    int err = read();
    if (err == 0) return data;
    if (!internal::isMissing(err) || n == kReadAttempts) return Fail(internal::sysError(err, "open " + path));
    if (!internal::replaceInProgress(path)) {
      // The replace may have finished in between.
      err = read();
      if (err == 0) return data;
      return Fail(internal::sysError(err, "open " + path));
    }
    sleep(std::chrono::milliseconds(10 * n));
  }
}

Status renameOver(const std::string& from, const std::string& to) {
  if (int err = internal::renameOverRaw(from, to)) return Fail(RenameError(from, to, err));
  return Ok();
}

Status replaceAppFile(const std::string& temp, const std::string& target) {
  if (int err = retryInUse([&] { return internal::renameOverRaw(temp, target); })) {
    return Fail(RenameError(temp, target, err));
  }
  return Ok();
}

Status renameFile(const std::string& from, const std::string& to) {
  if (int err = retryInUse([&] { return internal::plainRename(from, to); })) return Fail(RenameError(from, to, err));
  return Ok();
}

void stopFileWatches() {
  std::lock_guard lock(g_watch_mu);
  g_watch_closed = true;
}

bool fileWatchesClosed() {
  std::lock_guard lock(g_watch_mu);
  return g_watch_closed;
}

}  // namespace vesk
