#include <windows.h>

#include "framework/base/utf16_win.h"
#include "framework/update_swap.h"

namespace vesk {

namespace {

// One argument as the C runtime splits a command line: quoted when it holds
// blanks or quotes, backslashes doubled before a quote.
void appendArg(std::wstring& cmd, const std::wstring& a) {
  if (!cmd.empty()) cmd.push_back(L' ');
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += a;
    return;
  }
  cmd.push_back(L'"');
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') cmd.append(slashes * 2 + 1, L'\\');
    else cmd.append(slashes, L'\\');
    slashes = 0;
    cmd.push_back(c);
  }
  cmd.append(slashes * 2, L'\\');
  cmd.push_back(L'"');
}

}  // namespace

long currentPid() { return static_cast<long>(GetCurrentProcessId()); }

Status spawnDetached(const std::string& exe, const std::vector<std::string>& args, const std::string& dir) {
  if (exe.empty()) return Fail(Error("no executable to start"));
  const std::wstring wexe = Widen(exe);
  std::wstring cmd;
  appendArg(cmd, wexe);
  for (const std::string& a : args) appendArg(cmd, Widen(a));
  const std::wstring wdir = Widen(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      wdir.empty() ? nullptr : wdir.c_str(), &si, &pi)) {
    return Fail(Error("start " + exe + ": error " + std::to_string(GetLastError())));
  }
  // Never waited for: the handles go at once.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Ok();
}

}  // namespace vesk
