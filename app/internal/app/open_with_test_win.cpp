// The Open With registration against Wine's registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/internal/app/open_with.h"

namespace orvan::app {
namespace {

// The spellings differ on purpose: without a dot, in capitals, and with a dot. Registry names
// ignore case, so the lookups of .mkv and .avi below prove the added dot, not the lowering.
const std::vector<std::string> kExts = {"mp4", "MKV", ".Avi"};

// Raw bytes as a value of |type|.
void setRaw(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  // Goes to the registry directly because regSetString takes only text, while the tests need other
  // types and malformed strings. The size is in bytes, not characters. A failed ASSERT here leaves
  // only this helper, and the calling test goes on.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST(OpenWith, NormalizeDotExt) {
  // Only one dot is stripped: "..x" becomes ".x" and gets a dot in front again, so it comes out
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"MKV", ".mkv"}, {".MKV", ".mkv"}, {".mkv", ".mkv"}, {"MP4", ".mp4"}, {".Mp4", ".mp4"}, {"", "."}, {"..x", "..x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeDotExt(in), want) << in;
}

TEST(OpenWith, RegisterThenCheck) {
  const std::string id = "test.orvan.fresh";
  auto paths = internal::openWithPathsFor("C:\\Program Files\\Orvan\\Orvan.exe");
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->Command, "\"C:\\Program Files\\Orvan\\Orvan.exe\" \"%1\"");
  EXPECT_EQ(paths->AppKey, "Software\\Classes\\Applications\\Orvan.exe");
  EXPECT_FALSE(internal::isOpenWithRegisteredFor(id, paths, kExts));
  ASSERT_TRUE(internal::registerOpenWithFor(id, paths, kExts).has_value());
  EXPECT_TRUE(internal::isOpenWithRegisteredFor(id, paths, kExts));

  // The part before the bar is the key and the part after it the value name; nothing after the bar
  // means the key's default value.
  const std::pair<std::string, std::string> want[] = {
      {"Software\\Classes\\test.orvan.fresh.video|", "Orvan Video"},
      {"Software\\Classes\\test.orvan.fresh.video|FriendlyTypeName", "Orvan Video"},
      {"Software\\Classes\\test.orvan.fresh.video\\DefaultIcon|", "C:\\Program Files\\Orvan\\Orvan.exe,0"},
      {"Software\\Classes\\Applications\\Orvan.exe|FriendlyAppName", "Orvan"},
      {"Software\\Classes\\Applications\\Orvan.exe\\shell\\open\\command|", paths->Command},
      {"Software\\Classes\\Applications\\Orvan.exe\\SupportedTypes|.mkv", ""},
      {"Software\\Classes\\.avi\\OpenWithProgids|test.orvan.fresh.video", ""},
  };
  for (const auto& [where, data] : want) {
    const size_t bar = where.find('|');
    auto [got, found] = regQueryString(where.substr(0, bar), where.substr(bar + 1));
    // Some entries hold empty data, so this flag is what tells them from missing ones.
    EXPECT_TRUE(found) << where;
    EXPECT_EQ(got, data) << where;
  }

  // The command differs only in case and surrounding space: still current.
  ASSERT_TRUE(regSetString("Software\\Classes\\test.orvan.fresh.video\\shell\\open\\command", "",
                           "  \"c:\\program files\\orvan\\ORVAN.EXE\" \"%1\"\t")
                  .has_value());
  EXPECT_TRUE(internal::isOpenWithRegisteredFor(id, paths, kExts));

  // A moved executable is not registered until it registers again.
  auto moved = internal::openWithPathsFor("D:\\Apps\\Orvan2.exe");
  // The identifier is the same, but the command stored under it still names the first executable.
  EXPECT_FALSE(internal::isOpenWithRegisteredFor(id, moved, kExts));
  // Registering again under the same identifier replaces the stored command, with no removal step
  // in between.
  ASSERT_TRUE(internal::registerOpenWithFor(id, moved, kExts).has_value());
  EXPECT_TRUE(internal::isOpenWithRegisteredFor(id, moved, kExts));

  // A missing path fails both.
  auto none = internal::openWithPathsFor("");
  EXPECT_FALSE(internal::isOpenWithRegisteredFor(id, none, kExts));
  EXPECT_FALSE(internal::registerOpenWithFor(id, none, kExts).has_value());
}

// The command found is the current one whatever the case of its letters,
// those beyond ASCII included; another letter is another executable.
TEST(OpenWith, CommandMatchesWithoutRegardToCase) {
  const std::string id = "test.orvan.case";
  const std::string command_key = "Software\\Classes\\test.orvan.case.video\\shell\\open\\command";
  auto paths = internal::openWithPathsFor("C:\\Users\\Jörg\\Orvan\\OrvanCase.exe");
  // A full registration comes first, so that the command rewritten below is the only thing that
  // can change the answer.
  ASSERT_TRUE(internal::registerOpenWithFor(id, paths, {"mkv"}).has_value());
  struct Case {
    const char* stored;
    bool registered;
  };
  // Lowering ASCII alone would leave ö and Ö unequal and fail the second row. The third row guards
  // the other side: o and ö must not be folded together.
  const Case kCases[] = {
      {"\"C:\\Users\\Jörg\\Orvan\\OrvanCase.exe\" \"%1\"", true},
      {" \"c:\\users\\JÖRG\\orvan\\ORVANCASE.EXE\" \"%1\"  ", true},
      {"\"C:\\Users\\Jorg\\Orvan\\OrvanCase.exe\" \"%1\"", false},
      {"\"C:\\Users\\Jörg\\Orvan\\OrvanCase2.exe\" \"%1\"", false},
  };
  // The rows overwrite one and the same value, so a true answer followed by a false one also shows
  // that each check reads the registry anew.
  for (const Case& c : kCases) {
    ASSERT_TRUE(regSetString(command_key, "", c.stored).has_value()) << c.stored;
    EXPECT_EQ(internal::isOpenWithRegisteredFor(id, paths, {"mkv"}), c.registered) << c.stored;
  }
}

TEST(OpenWith, PresenceOfAnyStringOrNoneValueCounts) {
  const std::string id = "test.orvan.none";
  auto paths = internal::openWithPathsFor("C:\\Orvan\\Orvan.exe");
  ASSERT_TRUE(internal::registerOpenWithFor(id, paths, {"mp4"}).has_value());
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.mp4\\OpenWithProgids", 0, KEY_WRITE, &k),
            ERROR_SUCCESS);
  // Replaces the value that the registration wrote under this name with one that has no type and
  // no data. The name alone marks the program as a handler, so the check has to accept it.
  ASSERT_EQ(RegSetValueExW(k, L"test.orvan.none.video", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_TRUE(internal::isOpenWithRegisteredFor(id, paths, {"mp4"}));
}

TEST(OpenWith, AnUnwritableExtensionStopsTheRegistration) {
  const std::string id = "test.orvan.volatile";
  // A child of a volatile key must be volatile too, so the extension's
  // OpenWithProgids key cannot be made.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.zzvol", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Closing the handle does not delete the volatile key; it stays until the hive is unloaded, so
  // the registration below still meets it.
  RegCloseKey(k);
  auto paths = internal::openWithPathsFor("C:\\Vol\\OrvanVol.exe");
  // The blocked extension stands in the middle, so that one entry comes before the failure and one
  // after it.
  auto st = internal::registerOpenWithFor(id, paths, {"webm", "zzvol", "ogv"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "register OpenWithProgids .zzvol: system error 1021");
  // What was written before the failure stays; nothing is rolled back. The next line shows that
  // the extension after it was never reached.
  EXPECT_TRUE(regQueryString("Software\\Classes\\.webm\\OpenWithProgids", "test.orvan.volatile.video").second);
  EXPECT_FALSE(regQueryString("Software\\Classes\\.ogv\\OpenWithProgids", "test.orvan.volatile.video").second);
  // A registration that is only partly in place counts as none.
  EXPECT_FALSE(internal::isOpenWithRegisteredFor(id, paths, {"webm", "zzvol", "ogv"}));
}

TEST(OpenWith, QueryOddValues) {
  const std::wstring key = L"Software\\OrvanTestOdd";
  const DWORD number = 7;
  // Three characters and no terminator: the registry stores string data as given, so a reader
  // can't rely on finding a NUL at the end.
  const wchar_t no_nul[3] = {L'a', L'b', L'c'};
  // Five bytes are two whole UTF-16 units, "hi", and half of a third. The same bytes stored as
  // REG_BINARY must not be found, so the type decides and not the content.
  const char odd[5] = {'h', 0, 'i', 0, 'x'};
  setRaw(key, L"dword", REG_DWORD, &number, sizeof number);
  setRaw(key, L"empty", REG_SZ, nullptr, 0);
  setRaw(key, L"nonul", REG_SZ, no_nul, sizeof no_nul);
  setRaw(key, L"odd", REG_SZ, odd, sizeof odd);
  setRaw(key, L"binary", REG_BINARY, odd, sizeof odd);
  struct Case {
    std::string name, text;
    bool found;
  } cases[] = {
      {"dword", "", false}, {"binary", "", false}, {"empty", "", true},
      {"nonul", "abc", true}, {"odd", "hi", true},  {"missing", "", false},
  };
  for (const Case& c : cases) {
    auto [text, found] = regQueryString("Software\\OrvanTestOdd", c.name);
    EXPECT_EQ(found, c.found) << c.name;
    // Compares only the leading part, as the stray fifth byte of "odd" may leave something behind
    // "hi".
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.name;
  }
  // A NUL inside a key or a name fails cleanly.
  const std::string with_nul("Software\\Orvan\0Test", 19);
  EXPECT_FALSE(regSetString(with_nul, "v", "d").has_value());
  EXPECT_FALSE(regSetString("Software\\OrvanTestOdd", std::string("v\0w", 3), "d").has_value());
  EXPECT_FALSE(regQueryString(with_nul, "v").second);
}

}  // namespace
}  // namespace orvan::app
