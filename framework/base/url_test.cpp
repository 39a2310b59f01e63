#include "framework/base/url.h"

#include <clocale>

#include <gtest/gtest.h>

#include "framework/base/testing/user_locale.h"

namespace vesk {
namespace {

TEST(Url, ParseParts) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* path;
    const char* query;
    const char* fragment;
  };
  constexpr Case kCases[] = {
      {"HTTP://Nas:8096/web/index.html#!/x", "http", "", "", "Nas:8096", "/web/index.html", "", "!/x"},
      {"smb://bob:pw@nas/Media/Films", "smb", "bob", "pw", "nas", "/Media/Films", "", ""},
      {"https://h/a%20b/c?x=1&y=%2F", "https", "", "", "h", "/a b/c", "x=1&y=%2F", ""},
      {"http://[::1]:8920/emby", "http", "", "", "[::1]:8920", "/emby", "", ""},
      {"http://[fe80::1%25en0]/", "http", "", "", "[fe80::1%en0]", "/", "", ""},
      {"file:///C:/Movies/My%20Film.mkv", "file", "", "", "", "/C:/Movies/My Film.mkv", "", ""},
      {"file://server/share/x", "file", "", "", "server", "/share/x", "", ""},
      {"http://u%40corp:p%3Ass@h/", "http", "u@corp", "p:ss", "h", "/", "", ""},
      {"/relative/only?q", "", "", "", "", "/relative/only", "q", ""},
      {"dav://x/dav/", "dav", "", "", "x", "/dav/", "", ""},
  };
  for (const auto& c : kCases) {
    auto u = Url::Parse(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->username, c.user) << c.in;
    EXPECT_EQ(u->password, c.password) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
    EXPECT_EQ(u->raw_query, c.query) << c.in;
    EXPECT_EQ(u->fragment, c.fragment) << c.in;
  }
}

TEST(Url, RoundTrip) {
  constexpr const char* kCases[] = {
      "http://nas:8096",
      "https://h/emby",
      "smb://nas/Media/Films",
      "http://nas:8096/web?x=1#y",
      "https://h/a%20b/%E4%B8%AD",
      "https://h/a%2Fb",  // an escaped slash stays escaped
      "http://[::1]:8920/",
      "file:///C:/x",
      "mailto:someone@example.com",
      "http://bob:pw@h/",
      "http://h/?",
      "http://h/path;param",
  };
  for (const char* in : kCases) {
    auto u = Url::Parse(in);
    ASSERT_TRUE(u) << in;
    EXPECT_EQ(u->String(), in);
  }
}

// A host-less URL whose path starts with "//" must not be written so that the
// first path segment reads back as a host (a server's link could otherwise
// turn a path into another host).
TEST(Url, PathStartingWithTwoSlashesStaysAPath) {
  struct Case {
    const char* base;
    const char* ref;  // resolved against base when not null
  };
  constexpr Case kCases[] = {{"fi", ".//x/_"}, {"hdtp:/%2Fp>", nullptr}, {"s:/a", "..//evil/x"}};
  for (const auto& c : kCases) {
    auto u = Url::Parse(c.base);
    ASSERT_TRUE(u) << c.base;
    Url v = *u;
    if (c.ref) {
      auto r = Url::Parse(c.ref);
      ASSERT_TRUE(r) << c.ref;
      v = u->ResolveReference(*r);
    }
    ASSERT_TRUE(v.host.empty()) << c.base;
    const std::string text = v.String();
    auto again = Url::Parse(text);
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(again->host, "") << text;
    // With a scheme the path reads back as it was; without one it gains a
    // leading "/." that names the same place.
    EXPECT_EQ(again->path, v.scheme.empty() ? "/." + v.path : v.path) << text;
    EXPECT_EQ(again->String(), text);
  }
}

TEST(Url, ParseErrors) {
  struct Case { const char* in; bool ok; };
  constexpr Case kCases[] = {
      {"http://h:80x/", false},     // port with a letter
      {"http://[::1/", false},      // missing bracket
      {"http://h/%zz", false},      // bad escape
      {"http://h/\x01", false},     // control byte
      {":8096", false},             // missing scheme
      {"http://h o/", false},       // space in host
      {"a:b/c:d", true},            // scheme a, opaque rest
      {"nas:8096x:y/../", true},    // scheme "nas", opaque rest
  };
  for (const auto& c : kCases) EXPECT_EQ(Url::Parse(c.in).has_value(), c.ok) << c.in;
  EXPECT_EQ(Url::Parse("http://h:80x/").error().Message(), R"(parse "http://h:80x/": invalid port ":80x" after host)");
  EXPECT_EQ(Url::Parse(":8096").error().Message(), R"(parse ":8096": missing protocol scheme)");
  EXPECT_TRUE(Url::Parse("http://h/%zz").error().Is(ErrorCode::kInvalidArgument));
  // A bare host:port without scheme parses as an opaque URL, not as a host.
  auto opaque = Url::Parse("nas:8096/web");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->scheme, "nas");
  EXPECT_EQ(opaque->host, "");
}

// A raw '/', '?' or '#' in a password ends the authority early, so the
// password is read as a port; an escape error quotes the bytes it met. The
// text of the address is redacted, and the reason must not show what it hid.
TEST(Url, ParseErrorsShowNoPieceOfAHiddenSecret) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"http://user:s3cr3t/x@nas/", R"(parse "http://user:REDACTED@nas/": invalid port after host)"},
      {"http://user:s3cr3t?x@nas/", R"(parse "http://user:REDACTED@nas/": invalid port after host)"},
      {"smb://user:s3cr3t#x@nas/share", R"(parse "smb://user:REDACTED@nas/share": invalid port after host)"},
      {"http://user:s3%zzcr3t@nas/", R"(parse "http://user:REDACTED@nas/": invalid URL escape)"},
      {"http://nas/a#access_token=zz%zz", R"(parse "http://nas/a#access_token=REDACTED": invalid URL escape)"},
      // Nothing hidden: the reason keeps its quote.
      {"http://nas:80x/", R"(parse "http://nas:80x/": invalid port ":80x" after host)"},
  };
  for (const auto& c : kCases) {
    auto u = Url::Parse(c.in);
    ASSERT_FALSE(u) << c.in;
    EXPECT_EQ(u.error().Message(), c.want) << c.in;
    EXPECT_TRUE(u.error().Is(ErrorCode::kInvalidArgument)) << c.in;
  }
}

TEST(Url, HostnamePortOriginRedacted) {
  auto u = Url::Parse("https://Bob:secret@Media.Example:8443/x").value();
  EXPECT_EQ(u.Hostname(), "Media.Example");
  EXPECT_EQ(u.Port(), "8443");
  EXPECT_EQ(u.Origin(), "https://media.example:8443");
  EXPECT_EQ(u.Redacted(), "https://Bob:xxxxx@Media.Example:8443/x");
  auto v6 = Url::Parse("http://[::1]/").value();
  EXPECT_EQ(v6.Hostname(), "::1");
  EXPECT_EQ(v6.Port(), "");
  EXPECT_TRUE(SameOrigin(Url::Parse("http://h/a").value(), Url::Parse("HTTP://H:80/b").value()));
  EXPECT_FALSE(SameOrigin(Url::Parse("http://h/a").value(), Url::Parse("https://h/a").value()));
  EXPECT_FALSE(SameOrigin(Url::Parse("http://h/a").value(), Url::Parse("http://h:8096/a").value()));
  u.ClearUser();
  EXPECT_EQ(u.String(), "https://Media.Example:8443/x");
}

// GTK gives the program the user's character classes, and under Turkish rules
// the C library's tolower leaves 'I' as it is: a redirect from MEDIA-PI to
// media-pi counted as cross-origin and lost its credentials.
TEST(Url, SchemeAndOriginFoldAsciiUnderATurkishLocale) {
  testing::UserLocale tr(LC_CTYPE, "tr_TR.UTF-8");
  if (!tr.ok()) GTEST_SKIP() << "no tr_TR.UTF-8 locale";
  struct Case { const char* in; const char* scheme; const char* origin; };  // "" origin: not checked
  constexpr Case kCases[] = {
      {"HTTP://MEDIA-PI.LAN:8096/emby", "http", "http://media-pi.lan:8096"},
      {"https://Itunes.Example/x", "https", "https://itunes.example:443"},
      {"FILE:///I/x.mkv", "file", ""},
  };
  for (const auto& c : kCases) {
    auto u = Url::Parse(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    if (*c.origin) {
      EXPECT_EQ(u->Origin(), c.origin) << c.in;
    }
  }
  EXPECT_TRUE(SameOrigin(Url::Parse("http://MEDIA-PI.lan/a").value(), Url::Parse("http://media-pi.lan/b").value()));
}

TEST(Url, ResolveReference) {
  struct Case { const char* base; const char* ref; const char* want; };
  constexpr Case kCases[] = {
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "https://other:8920/emby", "https://other:8920/emby"},
      {"http://h/emby/Items", "/Web/x%20y", "http://h/Web/x%20y"},
  };
  for (const auto& c : kCases) {
    auto r = Url::Parse(c.base)->Resolve(c.ref);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->String(), c.want) << c.base << " + " << c.ref;
  }
}

TEST(Url, QueryEncodeSortsKeysAndEscapes) {
  QueryValues q;
  q.Set("UserId", "u1");
  q.Set("Fields", "Overview,Genres");
  q.Add("api_key", "a b&c");
  q.Set("IncludeItemTypes", "Movie");
  EXPECT_EQ(q.Encode(), "Fields=Overview%2CGenres&IncludeItemTypes=Movie&UserId=u1&api_key=a+b%26c");
  q.Del("UserId");
  EXPECT_FALSE(q.Has("UserId"));
  EXPECT_EQ(q.Get("missing"), "");

  auto parsed = ParseQuery("b=2&a=1&a=%41&c=x+y&bad=%zz&semi=1;2");
  EXPECT_EQ(parsed.values.Get("a"), "1");
  EXPECT_EQ(parsed.values.All().at("a").size(), 2u);
  EXPECT_EQ(parsed.values.All().at("a")[1], "A");
  EXPECT_EQ(parsed.values.Get("c"), "x y");
  EXPECT_FALSE(parsed.values.Has("bad"));
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.error->Message(), R"(invalid URL escape "%zz")");
}

TEST(Url, Escaping) {
  struct Case { const char* in; const char* path; const char* query; };
  constexpr Case kCases[] = {
      {"a b", "a%20b", "a+b"},
      {"a/b", "a%2Fb", "a%2Fb"},
      {"x&y=z", "x&y=z", "x%26y%3Dz"},
      {"\xe4\xb8\xad", "%E4%B8%AD", "%E4%B8%AD"},
      {"-_.~", "-_.~", "-_.~"},
      {"a;b,c?d", "a%3Bb%2Cc%3Fd", "a%3Bb%2Cc%3Fd"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathUnescape(c.path).value(), c.in);
    EXPECT_EQ(QueryUnescape(c.query).value(), c.in);
  }
  EXPECT_EQ(PathUnescape("a+b").value(), "a+b");
  EXPECT_FALSE(QueryUnescape("%4"));
  // A whole segment of dots would climb or stay; dots within a name are kept.
  const std::pair<const char*, const char*> kSegments[] = {
      {".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}, {"../x", "..%2Fx"}, {"a b", "a%20b"}, {"", ""},
  };
  for (const auto& [in, want] : kSegments) EXPECT_EQ(PathSegment(in), want) << in;
}

TEST(Url, RequestUri) {
  EXPECT_EQ(Url::Parse("http://h").value().RequestUri(), "/");
  EXPECT_EQ(Url::Parse("http://h/a%20b?x=1#f").value().RequestUri(), "/a%20b?x=1");
}

}  // namespace
}  // namespace vesk
