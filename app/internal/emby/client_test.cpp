// Pure parts of the client: the authorization value, server kind detection,
// origin rules, error texts and the session fields.
#include "app/internal/emby/client.h"

#include <gtest/gtest.h>

#include "app/internal/emby/api_error.h"
#include "app/internal/emby/app_version.h"

namespace orvan::emby {
namespace {

// The Token pair is left out when the token is empty. Quotes in the device, id and token are
// removed, not escaped, so My "PC" becomes My PC.
TEST(FormatAuthHeader, Table) {
  struct Case {
    const char* device;
    const char* id;
    const char* token;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"Den", "dev-1", "",
       R"(MediaBrowser Client="Orvan", Device="Den", DeviceId="dev-1", Version="1.11.0")"},
      {"Den", "dev-1", "tok",
       R"(MediaBrowser Client="Orvan", Device="Den", DeviceId="dev-1", Version="1.11.0", Token="tok")"},
      // Double quotes would end the value early and let a name inject pairs.
      {"My \"PC\"", "a\"b", "t\"k",
       R"(MediaBrowser Client="Orvan", Device="My PC", DeviceId="ab", Version="1.11.0", Token="tk")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(formatAuthHeader(c.device, c.id, c.token), c.want) << c.device;
}

TEST(FormatAuthHeader, VersionIsProcessWide) {
  SetAppVersion("2.0.1-\"beta\"");
  EXPECT_EQ(formatAuthHeader("D", "I", ""),
            R"(MediaBrowser Client="Orvan", Device="D", DeviceId="I", Version="2.0.1-"beta"")");
  // An empty version restores the built-in default. Without this reset, later tests in the same
  // process that expect 1.11.0 would fail.
  SetAppVersion("");
  EXPECT_EQ(AppVersion(), "1.11.0");
}

// The web client's path is cut from the address, and an empty device id is replaced by a prefix
// plus the host name. The authorization value is ready before any login, without a Token pair.
TEST(NewClient, DeviceDefaults) {
  const std::string host = DefaultDeviceName();
  auto c = Client::NewClient("http://h:8096/web/index.html", "");
  EXPECT_EQ(c->BaseURL(), "http://h:8096");
  EXPECT_EQ(c->DeviceID(), "vesk-emby-" + host);
  EXPECT_EQ(c->sessionSnapshot().auth,
            "MediaBrowser Client=\"Orvan\", Device=\"" + host + "\", DeviceId=\"vesk-emby-" + host +
                "\", Version=\"1.11.0\"");
  EXPECT_EQ(c->ServerType(), "emby");
  EXPECT_FALSE(c->Authenticated());
  EXPECT_EQ(Client::NewClient("h", "given")->DeviceID(), "given");
}

TEST(DetectServerType, Table) {
  struct Case {
    const char* product;
    const char* version;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"Jellyfin Server", "10.9.11", "jellyfin"},
      {"  JELLYFIN  ", "", "jellyfin"},
      {"", "10.9.11", "jellyfin"},
      {"", "4.8.10.0", "emby"},
      {"Emby Server", "10.0", "emby"},
      {"", "", "emby"},
      {"", "x.1", "emby"},
      {"Other", " 12 ", "jellyfin"},
      {"", "9.0", "emby"},
  };
  for (const auto& c : kCases) {
    PublicSystemInfo info;
    info.ProductName = c.product;
    info.Version = c.version;
    EXPECT_EQ(DetectServerType(&info), c.want) << c.product << " " << c.version;
  }
  EXPECT_EQ(DetectServerType(nullptr), "emby");
}

TEST(Origins, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool safe_move;  // isSafeBaseURLRedirect(a, b)
  };
  constexpr Case kCases[] = {
      {"http://h", "http://h:80/x", true, true},
      {"http://H", "http://h", true, true},
      {"http://h", "https://h/emby", false, true},
      {"http://h:80", "https://h:443", false, true},
      {"http://h", "https://h:8920", false, false},
      {"http://h:8096", "https://h", false, false},
      {"http://h", "https://other", false, false},
      {"https://h", "http://h", false, false},
      {"http://[::1]:8096", "http://[::1]:8096/a", true, true},
      {"http://h", "ftp://h", false, false},
      {"http://h", "", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(sameOriginRaw(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(isSafeBaseURLRedirect(c.a, c.b), c.safe_move) << c.a << " " << c.b;
  }
  // No default port is known for ftp, so the result is empty. A null URL matches nothing.
  auto ftp = vesk::Url::Parse("ftp://h");
  EXPECT_EQ(effectivePort(*ftp), "");
  EXPECT_FALSE(sameOriginURL(nullptr, &*ftp));
}

// Where a Ping answered from moves the base address.
TEST(MovedBaseURL, Table) {
  struct Case {
    const char* current;
    const char* final_url;
    const char* want;
  };
  // The new base is what precedes /System/Info/Public, matched without regard to case after the
  // query and fragment are dropped. An empty result means keep the current address: the path did
  // not end that way, the move is not allowed, or the base is unchanged.
  constexpr Case kCases[] = {
      {"http://h", "https://h/emby/System/Info/Public", "https://h/emby"},
      {"http://h", "https://h/emby/system/info/public?x=1#f", "https://h/emby"},
      {"http://h", "https://h/emby/System/Info/Public/", ""},
      {"http://h", "https://h:8920/System/Info/Public", ""},
      {"http://h", "https://other/emby/System/Info/Public", ""},
      {"http://h:8096", "http://h:8096/jf/System/Info/Public", "http://h:8096/jf"},
      {"http://h:8096", "http://h:8096/System/Info/Public", ""},
      {"http://h", "https://h/emby/Other", ""},
      {"http://h", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(MovedBaseURL(c.current, c.final_url), c.want) << c.final_url;
}

// The fill constructor of std::string repeats a single byte, while the letter used below takes two
// in UTF-8.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeHTTPErrorBody, Table) {
  const std::string long_body(300, 'x');
  const std::string spaced = "a \n\t b";
  struct Case {
    const char* content_type;
    int status;
    std::string body;
    std::string want;
  };
  // HTML is recognised from the content type or from the body, so a text/plain reply starting with
  // a head tag counts too. Status 599 has no standard text, which leaves an empty result for a
  // blank body. Text is cut at 220 bytes before the ellipsis: one byte plus 109 two-byte letters
  // is 219, and another letter would reach 221.
  const Case kCases[] = {
      {"text/html", 404, "<html><title>Not   Found</title></html>", "Not Found (Not Found)"},
      {"", 502, "<!DOCTYPE html><html><body>x</body></html>",
       "Bad Gateway (server returned HTML instead of API JSON \u2014 check server URL)"},
      {"text/plain", 403, "  <HEAD><Title>\n Denied \n</TITLE>", "Forbidden (Denied)"},
      {"text/HTML; charset=utf-8", 500, "no tags here", "Internal Server Error (server returned HTML instead of "
                                                         "API JSON \u2014 check server URL)"},
      {"", 502, "", "Bad Gateway"},
      {"", 599, "  ", ""},
      {"text/plain", 500, long_body, std::string(220, 'x') + "\u2026"},
      {"application/json", 400, spaced, "a b"},
      {"application/json", 400, "{\"error\":\"bad\"}", "{\"error\":\"bad\"}"},
      // The cut falls inside a two-byte letter: the letter goes whole.
      {"text/plain", 500, "a" + Repeat("\u00e9", 150), "a" + Repeat("\u00e9", 109) + "\u2026"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(sanitizeHTTPErrorBody(c.content_type, c.status, c.body), c.want) << c.body;
}

TEST(ExtractHTMLTitle, Table) {
  const std::string long_title = "<title>" + std::string(150, 't') + "</title>";
  struct Case {
    std::string in;
    std::string want;
  };
  // Tag case and attributes do not matter, but an unclosed title gives nothing. The limit is 100
  // bytes before the ellipsis: one byte plus 49 two-byte letters is 99, and the next letter would
  // end at 101.
  const Case kCases[] = {
      {"<TITLE lang=en>  Emby  Web </TITLE>", "Emby Web"},
      {"<title>no end", ""},
      {"<title", ""},
      {"no title", ""},
      {long_title, std::string(100, 't') + "\u2026"},
      {"<title></title>", ""},
      {"<title>a" + Repeat("\u00e9", 60) + "</title>", "a" + Repeat("\u00e9", 49) + "\u2026"},
  };
  for (const auto& c : kCases) EXPECT_EQ(extractHTMLTitle(c.in), c.want) << c.in;
}

// An empty text drops the colon as well. The status also maps to an error code, so callers can
// test for 404 or 401 without reading the message.
TEST(APIErrorText, Table) {
  EXPECT_EQ(ToError(APIError{404, "Not Found (Not Found)"}).Message(), "emby HTTP 404: Not Found (Not Found)");
  EXPECT_EQ(ToError(APIError{599, ""}).Message(), "emby HTTP 599");
  EXPECT_TRUE(ToError(APIError{404, "x"}).IsNotFound());
  EXPECT_TRUE(ToError(APIError{401, "x"}).Is(vesk::ErrorCode::kPermissionDenied));
  EXPECT_EQ(HTMLResponseError(200).Message(),
            "HTTP 200: server returned an HTML page instead of Emby/Jellyfin JSON API (check server URL or subpath)");
}

TEST(Session, SetSessionAndKind) {
  auto c = Client::NewClient("http://a:8096", "d");
  // An unknown kind falls back to emby instead of being stored.
  c->SetServerType("plex");
  EXPECT_EQ(c->ServerType(), "emby");
  EXPECT_FALSE(c->IsJellyfin());
  c->SetServerType("jellyfin");
  EXPECT_TRUE(c->IsJellyfin());

  c->SetSession("", "u1", "bob", "tok", "sid", "Den");
  EXPECT_EQ(c->BaseURL(), "http://a:8096") << "an empty address keeps the stored one";
  EXPECT_TRUE(c->Authenticated());
  EXPECT_EQ(c->ServerID(), "sid");
  EXPECT_EQ(c->ServerName(), "Den");
  // The given address is normalised: a scheme is added and the /web/ path removed. The other
  // fields have no keep-if-empty rule, so the empty token also signs the client out.
  c->SetSession("nas.lan:8096/web/", "", "", "", "", "");
  EXPECT_EQ(c->BaseURL(), "http://nas.lan:8096");
  EXPECT_FALSE(c->Authenticated());
  EXPECT_EQ(c->UserID(), "") << "empty values overwrite";

  c->SetSession("", "u1", "bob", "tok", "sid", "Den");
  // The cast gives access to the concrete client's methods, and the assertion stops the test
  // before a null pointer is used.
  auto clone = std::dynamic_pointer_cast<Client>(c->CloneSession());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->AccessToken(), "tok");
  EXPECT_TRUE(clone->IsJellyfin());
  // The clone shares the HTTP client but not the credentials, as the change of user below shows.
  EXPECT_EQ(clone->HTTPClient(), c->HTTPClient());
  clone->SetSession("", "u2", "amy", "t2", "", "");
  EXPECT_EQ(c->UserID(), "u1") << "a clone's session is its own";
  EXPECT_EQ(c->NewHLSProxy(), nullptr);
}

}  // namespace
}  // namespace orvan::emby
