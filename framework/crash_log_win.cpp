// Windows side of the crash log: an unhandled-exception filter and a terminate
// handler append the failure and the faulting thread's stack addresses to
// standard error and to the crash log.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "framework/application.h"
#include "framework/base/redact.h"
#include "framework/base/utf16_win.h"

namespace vesk::internal {

namespace {

constexpr LONGLONG kMaxCrashLog = 1 << 20;
HANDLE g_crash_file = INVALID_HANDLE_VALUE;

void WriteTo(HANDLE h, const std::string& s) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD written = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

void Report(const std::string& what) {
  std::string text = what + "\n";
  void* frames[62];
  USHORT n = CaptureStackBackTrace(0, 62, frames, nullptr);
  char line[32];
  for (USHORT i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "  %p\n", frames[i]);
    text += line;
  }
  WriteTo(GetStdHandle(STD_ERROR_HANDLE), text);
  WriteTo(g_crash_file, text);
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "vesk: unhandled exception %#lx",
                info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0ul);
  Report(buf);
  return EXCEPTION_CONTINUE_SEARCH;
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
  Report(text);
  std::abort();
}

}  // namespace

void registerCrashLog(const std::string& path) {
  std::wstring w = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA attrs;
  bool empty_it = false;
  if (GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &attrs) &&
      !(attrs.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LARGE_INTEGER size;
    size.HighPart = static_cast<LONG>(attrs.nFileSizeHigh);
    size.LowPart = attrs.nFileSizeLow;
    empty_it = size.QuadPart > kMaxCrashLog;
  }
  HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         empty_it ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  g_crash_file = h;
  SetUnhandledExceptionFilter(OnUnhandled);
  std::set_terminate(OnTerminate);
}

}  // namespace vesk::internal
