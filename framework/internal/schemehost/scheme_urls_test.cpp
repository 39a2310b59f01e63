/*
 * Checks host validation, the host split, both URL mappings and the origin mapping with tables of
 * inputs and expected answers. Each test builds its scheme predicate with Schemes, so the set of
 * known schemes is local to the test. Where a mapping must refuse, the expected text is the input
 * itself.
 */
#include "framework/internal/schemehost/scheme_urls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesk::schemehost {
namespace {

// The names move into the returned lambda, so the predicate owns them and may outlive this call.
// The transparent std::less<> lets contains take a string_view, which does not convert to
// std::string implicitly.
SchemePredicate Schemes(std::set<std::string, std::less<>> names) {
  return [names = std::move(names)](std::string_view s) { return names.contains(s); };
}

TEST(ValidHost, Table) {
  const std::string label63(63, 'a');
  // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253. Adding "c"
  // gives 254 with a last label of 62, so only the total length can refuse it; label63 plus "a" is
  // 64 and fails on the label limit alone.
  const std::string long_host = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');  // 253
  struct Case { std::string in; bool want; };
  const Case kCases[] = {
      {"files", true},          {"a-b.c9", true},          {label63, true},
      {long_host, true},        {long_host + "c", false},  {label63 + "a", false},
      {"", false},              {"Files", false},          {"under_score", false},
      {"x:8080", false},        {"x.", false},             {".x", false},
      {"a..b", false},          {"-a", false},             {"a-", false},
  };
  // All rows share this line, so the input is printed to tell which one failed.
  for (const auto& c : kCases) EXPECT_EQ(validHost(c.in), c.want) << c.in;
}

// Refused rows expect an empty scheme and host, because AppHost then returns a default SplitHost.
// A trailing dot is refused since the text no longer ends with the suffix.
TEST(AppHost, SplitsLongestSchemeFirst) {
  // The set holds b as well as a.b, so a search that tried the shortest tail first would give
  // scheme b and host x.a and fail the test.
  const auto dotted = Schemes({"app", "b", "a.b"});
  struct Case { const char* in; const char* scheme; const char* host; bool ok; };
  constexpr Case kCases[] = {
      {"files.app.localhost", "app", "files", true},
      {"FILES.App.LOCALHOST", "app", "files", true},
      {"app.localhost", "app", "localhost", true},
      {"x.y.app.localhost", "app", "x.y", true},
      // a.b wins over b, so x.a.b splits as host x of scheme a.b.
      {"x.a.b.localhost", "a.b", "x", true},
      {"a.b.localhost", "a.b", "localhost", true},
      // The first matching scheme decides even when its host is bad.
      {"bad_host.app.localhost", "", "", false},
      {"files.other.localhost", "", "", false},
      {".localhost", "", "", false},
      {"localhost", "", "", false},
      {"files.app.localhost.", "", "", false},
      {"files.app.example", "", "", false},
  };
  for (const auto& c : kCases) {
    const SplitHost got = AppHost(c.in, dotted);
    EXPECT_EQ(got.ok, c.ok) << c.in;
    EXPECT_EQ(got.scheme, c.scheme) << c.in;
    EXPECT_EQ(got.host, c.host) << c.in;
  }
}

// Only the host is lower-cased; path, query and fragment must come through as written. The "APP"
// row also relies on Url::Parse giving the scheme in lower case, since WebURLOf hands it to the
// predicate as parsed and the set holds only "app".
TEST(WebURLOf, MapsApplicationURLs) {
  const auto app = Schemes({"app"});
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"app://localhost/index.html", "http://app.localhost/index.html"},
      {"app://Files/a?b#c", "http://files.app.localhost/a?b#c"},
      {"APP://files/x%20y", "http://files.app.localhost/x%20y"},
      // Never mapped: a port, user information, opaque, a bad host, another scheme.
      {"app://x:8080/", "app://x:8080/"},
      {"app://u:p@x/", "app://u:p@x/"},
      {"app:x", "app:x"},
      {"app://under_score/", "app://under_score/"},
      {"other://x/", "other://x/"},
      {"%zz://x", "%zz://x"},
  };
  for (const auto& c : kCases) EXPECT_EQ(WebURLOf(c.in, "http", app), c.want) << c.in;
}

// With schemes b and a.b, b://x.a/ has the web host x.a.b.localhost, which
// splits back as a.b; mapping it would send its requests to the other scheme.
TEST(WebURLOf, RefusesAmbiguousRoundTrip) {
  const auto both = Schemes({"b", "a.b"});
  EXPECT_EQ(WebURLOf("b://x.a/", "http", both), "b://x.a/");
  EXPECT_EQ(WebURLOf("a.b://x/", "http", both), "http://x.a.b.localhost/");
  // Scheme b itself still maps: x.b.localhost offers "x.b", which is unknown, and then "b". The
  // refusal above therefore depends on the host, not on the scheme.
  EXPECT_EQ(WebURLOf("b://x/", "http", both), "http://x.b.localhost/");
}

// The FILES row shows that the way back restores the URL only up to the case of the host. A port,
// even an empty one, another scheme or user information keeps the web form.
TEST(AppURLOf, MapsWebURLsBack) {
  const auto app = Schemes({"app"});
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"http://app.localhost/index.html", "app://localhost/index.html"},
      {"http://files.app.localhost/a?b#c", "app://files/a?b#c"},
      {"http://FILES.app.localhost/a", "app://files/a"},
      {"http://files.app.localhost:8080/a", "http://files.app.localhost:8080/a"},
      {"http://files.app.localhost:/a", "http://files.app.localhost:/a"},
      {"https://files.app.localhost/a", "https://files.app.localhost/a"},
      {"http://u@files.app.localhost/a", "http://u@files.app.localhost/a"},
      {"http://localhost/", "http://localhost/"},
      {"http://files.other.localhost/", "http://files.other.localhost/"},
  };
  for (const auto& c : kCases) EXPECT_EQ(AppURLOf(c.in, "http", app), c.want) << c.in;
}

// Port 80 is refused although it is the default for http, because any colon in the host stops the
// mapping. "null" is what browsers send for an opaque origin, and it must pass through as it is.
TEST(AppOrigin, Table) {
  const auto app = Schemes({"app"});
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"http://files.app.localhost", "app://files"},
      {"http://files.app.localhost/", "app://files"},
      {"http://app.localhost", "app://localhost"},
      {"http://files.app.localhost/x", "http://files.app.localhost/x"},
      {"http://files.app.localhost:80", "http://files.app.localhost:80"},
      {"https://files.app.localhost", "https://files.app.localhost"},
      {"http://u@files.app.localhost", "http://u@files.app.localhost"},
      {"http://example.com", "http://example.com"},
      {"null", "null"},
  };
  for (const auto& c : kCases) EXPECT_EQ(AppOrigin(c.in, app), c.want) << c.in;
}

}  // namespace
}  // namespace vesk::schemehost
