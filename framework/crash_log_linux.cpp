// Fatal signals and uncaught exceptions are reported, async-signal-safe, to
// standard error and to the crash log: what happened and the faulting thread's
// backtrace. Other threads' stacks cannot be collected portably from a handler.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "framework/application.h"
#include "framework/base/redact.h"

namespace vesk::internal {

namespace {

constexpr off_t kMaxCrashLog = 1 << 20;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int g_crash_fd = -1;
std::terminate_handler g_previous_terminate = nullptr;

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void Report(const char* what) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  for (int fd : {STDERR_FILENO, g_crash_fd}) {
    if (fd < 0) continue;
    WriteAll(fd, what, std::strlen(what));
    WriteAll(fd, "\n", 1);
    ::backtrace_symbols_fd(frames, n, fd);
  }
}

const char* SignalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "vesk: fatal signal SIGSEGV (segmentation fault)";
    case SIGBUS: return "vesk: fatal signal SIGBUS (bus error)";
    case SIGFPE: return "vesk: fatal signal SIGFPE (arithmetic exception)";
    case SIGILL: return "vesk: fatal signal SIGILL (illegal instruction)";
    case SIGABRT: return "vesk: fatal signal SIGABRT (aborted)";
  }
  return "vesk: fatal signal";
}

void OnFatalSignal(int sig) {
  Report(SignalText(sig));
  // SA_RESETHAND restored the default action: re-raise to die by the signal.
  ::raise(sig);
}

void OnTerminate() {
  std::string text = "vesk: uncaught exception";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += ": ";
      // The log may be sent along with a report; tokens stay out of it.
      text += RedactSecrets(ex.what());
    } catch (...) {
      text += " of unknown type";
    }
  }
  Report(text.c_str());
  // Already reported: let abort end the process without a second report.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void registerCrashLog(const std::string& path) {
  struct stat st;
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxCrashLog) flags |= O_TRUNC;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  g_crash_fd = fd;
  // Loads the unwinder now: the first backtrace call may allocate.
  void* warm[1];
  ::backtrace(warm, 1);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace vesk::internal
