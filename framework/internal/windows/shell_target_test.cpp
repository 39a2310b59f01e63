/*
 * Checks with tables which targets turn into drive paths and which ones the shell may open, the
 * refusals included.
 */
#include "framework/internal/windows/shell_target.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(ExternalShellTarget, FileURLsOfDrivePaths) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Escapes are decoded, so %23 ends up as # in the path, while a bare # or ? leaves the URL as it
  // was. Rows whose two strings are equal must come back untouched: another host, a user name, a
  // path without a drive or with a NUL, other schemes.
  const Case kCases[] = {
      {"file:///C:/Users/Me/My%20Videos/a.mkv", "C:\\Users\\Me\\My Videos\\a.mkv"},
      {"file://localhost/D:/x", "D:\\x"},
      {"file://LOCALHOST/D:/x", "D:\\x"},
      {"FILE:///c:/a%23b/x.txt", "c:\\a#b\\x.txt"},
      {"file://C:\\Videos\\a.mkv", "C:\\Videos\\a.mkv"},
      {"file:///C:/x?y", "file:///C:/x?y"},
      {"file:///C:/x#y", "file:///C:/x#y"},
      {"file://me@localhost/C:/x", "file://me@localhost/C:/x"},
      {"file://server/share/x", "file://server/share/x"},
      {"file:///home/x", "file:///home/x"},
      {"file:///C:/a%00b", "file:///C:/a%00b"},
      {"file:///C:", "file:///C:"},
      {"file:/", "file:/"},
      {"https://example.com/a", "https://example.com/a"},
      {"mailto:a@b.c", "mailto:a@b.c"},
  };
  for (const auto& c : kCases) EXPECT_EQ(externalShellTarget(c.in), c.want) << c.in;
}

TEST(ExternalOpenTarget, OnlyWebMailAndLocalFiles) {
  struct Case {
    const char* in;
    const char* want;  // null: refused
  };
  const Case kCases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"HTTP://example.com/", "HTTP://example.com/"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"file:///C:/x.mkv", "C:\\x.mkv"},
      {"file://server/share/x", nullptr},
      {"file:///home/x", nullptr},
      {"ms-msdt:/id PCWDiagnostic", nullptr},
      {"search-ms:query=x", nullptr},
      {"C:\\Windows\\notepad.exe", nullptr},
      {"httpx://x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    auto got = externalOpenTarget(c.in);
    if (c.want == nullptr) {
      ASSERT_FALSE(got.has_value()) << c.in;
      // The message repeats these targets as given; the empty one leaves two spaces before the
      // bracket.
      EXPECT_EQ(got.error().Message(), std::string("vesk: cannot open ") + c.in + " (scheme not allowed)");
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.want);
    }
  }
  // A refused target is quoted in the error, so a key in its query has to be removed first.
  auto secret = externalOpenTarget("foo://host/?api_key=SECRET123");
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().Message().find("SECRET123"), std::string::npos) << secret.error().Message();
}

}  // namespace
}  // namespace vesk::windows
