// The user's folders as Windows names them, letters beyond ASCII included.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/internal/config/platform.h"
#include "framework/base/utf16_win.h"

namespace orvan::config::internal {
namespace {

// Sets |name| for the life of the object, then puts back what was there; through
// the C runtime, which passes it on to the process environment, so that every
// way of reading it sees the new value.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) saved_ = std::wstring(buf, n);
    _wputenv_s(name, value.c_str());
  }
  ~ScopedEnv() { _wputenv_s(name_, saved_ ? saved_->c_str() : L""); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> saved_;
};

TEST(UserFolders, KeepEveryLetterOfTheUserFolder) {
  struct Case {
    const wchar_t* value;
  };
  const Case kCases[] = {
      {L"C:\\Users\\Jos\u00e9\\AppData\\Roaming"},
      {L"C:\\Users\\\u7528\u6237\\AppData\\Roaming"},
      {L"C:\\Users\\plain\\AppData\\Roaming"},
  };
  for (const auto& c : kCases) {
    const std::string want = vesk::Narrow(c.value);
    {
      ScopedEnv env(L"APPDATA", c.value);
      EXPECT_EQ(UserConfigDir(), want);
    }
    {
      ScopedEnv env(L"USERPROFILE", c.value);
      EXPECT_EQ(HomeFolder(), want);
    }
  }
}

// A value longer than the first buffer is read whole.
TEST(UserFolders, ReadALongFolderWhole) {
  std::wstring value = L"C:\\";
  while (value.size() < 700) value += L"\u00e9l\u00e9ment\\";
  ScopedEnv env(L"APPDATA", value);
  EXPECT_EQ(UserConfigDir(), vesk::Narrow(value));
}

}  // namespace
}  // namespace orvan::config::internal
