#include "framework/base/final_path_win.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(OrdinaryPath, DropsTheExtendedPrefixOfDrivesAndShares) {
  struct Case {
    const wchar_t* in;
    const wchar_t* want;
  };
  const Case kCases[] = {
      {L"\\\\?\\C:\\Program Files\\Orvan\\orvan.exe", L"C:\\Program Files\\Orvan\\orvan.exe"},
      {L"\\\\?\\C:\\", L"C:\\"},
      // A share keeps its leading pair, else it names a folder "UNC" here.
      {L"\\\\?\\UNC\\server\\apps\\orvan.exe", L"\\\\server\\apps\\orvan.exe"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\server\\share"},
      {L"C:\\already\\plain", L"C:\\already\\plain"},
      {L"\\\\server\\share\\plain", L"\\\\server\\share\\plain"},
      {L"", L""},
  };
  for (const Case& c : kCases) EXPECT_EQ(OrdinaryPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk
