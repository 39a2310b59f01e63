#include "app/internal/config/servertype.h"

#include <gtest/gtest.h>

namespace orvan::config {
namespace {

TEST(NormalizeServerURLForType, Table) {
  struct Case {
    const char* in;
    const char* kind;
    const char* want;
  };
  constexpr Case kCases[] = {
      {R"(\\nas\Media\Films)", "", "smb://nas/Media/Films"},
      {R"(\\nas\Media\Films\)", "smb", "smb://nas/Media/Films"},
      // Folder names of a UNC path may hold what a URL reads as a fragment,
      // a query or an escape.
      {R"(\\nas\Media\Films #2)", "", "smb://nas/Media/Films %232"},
      {R"(\\nas\Media\Why?)", "smb", "smb://nas/Media/Why%3F"},
      {R"(\\nas\Media\100% x)", "", "smb://nas/Media/100%25 x"},
      {R"(\\nas\Media\a%20b)", "", "smb://nas/Media/a%2520b"},
      {"nas/Media", "smb", "smb://nas/Media"},
      {"/nas/Media", "smb", "smb://nas/Media"},
      {R"(nas\Media)", "smb", "smb://nas/Media"},
      // So may those of a share path typed without a scheme.
      {R"(nas\Media\Films #2)", "smb", "smb://nas/Media/Films %232"},
      {"nas/Media/Why?", "smb", "smb://nas/Media/Why%3F"},
      {"/nas/Media/100% x", "smb", "smb://nas/Media/100%25 x"},
      {"nas:8096", "emby", "http://nas:8096"},
      {"nas:8096/web/index.html#!/x", "emby", "http://nas:8096"},
      {"nas:8096/web/", "emby", "http://nas:8096"},
      {"nas:8096/index.html", "jellyfin", "http://nas:8096"},
      {"http://nas:8096/WEB/", "", "http://nas:8096"},
      {"http://nas:8096/emby/web/index.html?x=1", "", "http://nas:8096/emby"},
      {"http://nas:8096/jf/", "jellyfin", "http://nas:8096/jf"},
      {"HTTPS://Nas:8920", "emby", "https://Nas:8920"},
      {"http://nas:32400/web", "plex", "http://nas:32400/web"},
      {"http://nas:32400/web?a=1#f", "plex", "http://nas:32400/web?a=1#f"},
      {"DAVS://x/dav/", "webdav", "https://x/dav"},
      {"Dav://x/dav", "webdav", "http://x/dav"},
      {"cifs://nas/share", "smb", "smb://nas/share"},
      {"CIFS://nas/share", "", "smb://nas/share"},
      {"http://nas:8096///", "plex", "http://nas:8096"},
      {"  http://nas:8096  ", "", "http://nas:8096"},
      {"", "emby", ""},
      {"   ", "plex", ""},
      {"D:", "", "D:\\"},
      {"http://nas:8096/a%20b/web", "emby", "http://nas:8096/a%20b"},
      {"http://bob:pw@nas:8096/web", "emby", "http://bob:pw@nas:8096"},
      {"smb://nas/share/", "webdav", "smb://nas/share"},
      {"nas", "webdav", "http://nas"},
  };
  for (const auto& c : kCases) {
    // Local paths depend on the platform's path rules; the Windows ones are checked
    // below with an explicit style.
    if (IsLocalPath(c.in) && NativePathStyle() != PathStyle::kWindows) continue;
    EXPECT_EQ(NormalizeServerURLForType(c.in, c.kind), c.want) << c.in << " kind " << c.kind;
    // Saved addresses are normalised again when compared: that must not move them.
    EXPECT_EQ(NormalizeServerURLForType(c.want, c.kind), c.want) << c.want << " kind " << c.kind;
  }
}

TEST(NormalizeServerURLForType, LocalPathsFollowLocalRules) {
  EXPECT_EQ(NormalizeServerURLForType("/srv/media/", ""), NormalizeLocalPath("/srv/media/"));
  EXPECT_EQ(NormalizeServerURLForType("/srv//media/", "local"), NormalizeLocalPath("/srv/media"));
  // For a network kind a leading "/" is not a local path.
  EXPECT_EQ(NormalizeServerURLForType("/srv/media", "jellyfin"), "http:///srv/media");
}

TEST(IsLocalPath, Table) {
  struct Case {
    const char* in;
    bool want;
  };
  constexpr Case kCases[] = {
      {"C:", true},           {R"(d:\Movies)", true}, {"/srv/media", true},     {"~", true},
      {R"(~\Videos)", true},  {"~/Videos", true},     {"file:///C:/x", true},   {"FILE://host/x", true},
      {R"(\\nas\share)", false}, {"smb://nas/s", false}, {"http://nas:8096", false}, {"Movies", false},
      {"", false},            {"  ", false},          {"~user", false},         {"1:", false},
      {"  /srv  ", true},     {"nas:8096", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsLocalPath(c.in), c.want) << c.in;
}

TEST(NormalizeLocalPath, WindowsRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"D:", R"(D:\)"},
      {"d:/Movies/", R"(d:\Movies)"},
      {R"(C:\a\.\b\..\c\\)", R"(C:\a\c)"},
      {R"(C:\..\..)", R"(C:\)"},
      {"file:///C:/Users/A%20B/Films", R"(C:\Users\A B\Films)"},
      {"file://localhost/C:/x", R"(C:\x)"},
      {"file://server/share/x", R"(\server\share\x)"},
      {"file://%zz", "file:\\%zz"},
      {"~", R"(C:\Users\me)"},
      {R"(~\Videos\)", R"(C:\Users\me\Videos)"},
      {"~/Videos", R"(C:\Users\me\Videos)"},
      {"/srv/media/", R"(\srv\media)"},
      {R"(\\nas\share\dir\..)", R"(\\nas\share\)"},
      {R"(\\nas\share)", R"(\\nas\share)"},
      {"a/../..", ".."},
      {".", "."},
      {"", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(NormalizeLocalPathFor(c.in, PathStyle::kWindows, R"(C:\Users\me)"), c.want) << c.in;
  EXPECT_EQ(NormalizeLocalPathFor("~", PathStyle::kWindows, ""), "~") << "no home folder: kept as typed";
}

TEST(NormalizeLocalPath, PosixRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"/srv//media/./x/../", "/srv/media"},
      {"/..", "/"},
      {"file:///srv/My%20Films/", "/srv/My Films"},
      {"file://localhost/srv", "/srv"},
      {"~", "/home/me"},
      {"~/Videos/", "/home/me/Videos"},
      {R"(~\Videos)", "/home/me/Videos"},
      {"  /x  ", "/x"},
  };
  for (const auto& c : kCases) EXPECT_EQ(NormalizeLocalPathFor(c.in, PathStyle::kPosix, "/home/me"), c.want) << c.in;
}

TEST(StripURLCredentialsForType, Table) {
  struct Case {
    const char* in;
    const char* user;
    const char* pass;
    const char* kind;
    StrippedAddress want;
  };
  const Case kCases[] = {
      {"smb://bob:pw@nas/s", "", "", "smb", {"smb://nas/s", "bob", "pw"}},
      {"smb://bob:pw@nas/s", "alice", "", "smb", {"smb://nas/s", "alice", "pw"}},
      {"smb://bob:pw@nas/s", " alice ", "secret", "smb", {"smb://nas/s", "alice", "secret"}},
      {"smb://bob@nas/s", "", "", "smb", {"smb://nas/s", "bob", ""}},
      {"https://u:p%40ss@dav.example/x/#frag", "", "", "webdav", {"https://dav.example/x", "u", "p@ss"}},
      {"http://nas:32400/web?x=1#f", "", "", "plex", {"http://nas:32400/web?x=1", "", ""}},
      {"nas:8096/web", "bob", "pw", "emby", {"http://nas:8096", "bob", "pw"}},
      {"", "bob", "pw", "smb", {"", "bob", "pw"}},
      // An address that does not parse still loses its credentials.
      {"smb://bob:pw@nas:99x/s", "", "", "smb", {"smb://nas:99x/s", "bob", "pw"}},
      {"smb://bob:pw@nas:99x/s", "eve", "k", "smb", {"smb://nas:99x/s", "eve", "k"}},
      {"http://bob:pw@[::1/x", "", "", "emby", {"http://[::1/x", "bob", "pw"}},
      // A raw password holding a character that ends the authority.
      {"smb://bob:p/ss@nas/share", "", "", "smb", {"smb://nas/share", "bob", "p/ss"}},
      {"smb://bob:p#ss@nas/share", "", "", "smb", {"smb://nas/share", "bob", "p#ss"}},
      {"smb://bob:p?ss@nas/share", "", "", "smb", {"smb://nas/share", "bob", "p?ss"}},
      {"smb://bob:p/ss@nas/share", "eve", "k", "smb", {"smb://nas/share", "eve", "k"}},
      {R"(\\nas\Media\Films #2)", "", "", "smb", {"smb://nas/Media/Films%20%232", "", ""}},
      {R"(\\nas\Media\100% x?)", "", "", "smb", {"smb://nas/Media/100%25%20x%3F", "", ""}},
      {R"(nas\Media\Films #2)", "", "", "smb", {"smb://nas/Media/Films%20%232", "", ""}},
      {"bob:p#ss@nas/share", "", "", "smb", {"smb://nas/share", "bob", "p#ss"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StripURLCredentialsForType(c.in, c.user, c.pass, c.kind), c.want) << c.in << " " << c.kind;
}

TEST(StripURLCredentialsForType, LocalPathKeepsCredentials) {
  auto got = StripURLCredentialsForType("/srv/x/", " u ", "p", "");
  EXPECT_EQ(got.url, NormalizeLocalPath("/srv/x"));
  EXPECT_EQ(got.username, "u");
  EXPECT_EQ(got.password, "p");
}

TEST(RemoveURLCredentials, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"http://bob:pw@nas:8096/x", "http://nas:8096/x"},
      {"http://nas:8096/x", "http://nas:8096/x"},
      {"smb://bob:pw@nas:bad/s", "smb://nas:bad/s"},
      {"smb://nas/s@x", "smb://nas/s@x"},
      {"smb://bob:p/ss@nas/s", "smb://nas/s"},
      {"smb://nas/a:b@c%zz", "smb://nas/a:b@c%zz"},  // a colon after a "/" is no password
      {"C:\\Films", "C:\\Films"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RemoveURLCredentials(c.in), c.want) << c.in;
}

TEST(LocalMediaNamespace, Table) {
  struct Case {
    const char* kind;
    const char* server_id;
    const char* url;
    const char* user;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"plex", " abc ", "http://old:32400", "Bob", "plex:abc|bob"},
      {"plex", "abc", "http://new:32400", " BOB ", "plex:abc|bob"},
      {"plex", "", "nas:32400/", "bob", "plex:http://nas:32400|bob"},
      {"smb", "x", R"(\\nas\share)", "Guest", "smb:smb://nas/share|guest"},
      {"webdav", "", "davs://h/d/", "", "webdav:https://h/d|"},
      {"", "", "nas:8096/web", "Ünïcode", "emby:http://nas:8096|ünïcode"},
      // A "|" in a name must not end its part of the key; no other name changes.
      {"smb", "", "smb://nas/share", "Bob|/X", "smb:smb://nas/share|bob%7C/x"},
      {"plex", "abc", "", "a|b|", "plex:abc|a%7Cb%7C"},
      {"smb", "", "smb://nas/share", "Bob%7C/x", "smb:smb://nas/share|bob%7c/x"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(LocalMediaNamespace(c.kind, c.server_id, c.url, c.user), c.want) << c.kind << " " << c.url;
}

TEST(EffectiveServerType, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"", "emby"},          {"emby", "emby"},   {"jellyfin", "jellyfin"}, {"Jellyfin", "emby"},
      {"plex", "plex"},      {"smb", "smb"},     {"webdav", "webdav"},     {"local", "local"},
      {"ftp", "emby"},       {" plex", "emby"},
  };
  for (const auto& c : kCases) EXPECT_EQ(EffectiveServerType(c.in), c.want) << c.in;
  EXPECT_TRUE(IsFileSource("smb"));
  EXPECT_TRUE(IsFileSource("local"));
  EXPECT_FALSE(IsFileSource("plex"));
  EXPECT_FALSE(IsFileSource("SMB"));
}

}  // namespace
}  // namespace orvan::config
