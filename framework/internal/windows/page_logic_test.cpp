/*
 * Pins down the page's decision helpers on plain values, with no window or web runtime involved.
 * Most tests walk a table of inputs and expected results and print the failing row's input or
 * index beside the assertion. Three tests drive small stateful objects instead, pageZoom,
 * postedFiles and cookieBook, and there the order of the calls is what is checked. Each test
 * builds its own objects, so the tests can run in any order.
 */
#include "framework/internal/windows/page_logic.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "framework/internal/platform/web_cert.h"

namespace vesk::windows {
namespace {

TEST(PageLogic, RenderGoneReasonsNameOnlyTheReportedKinds) {
  const struct {
    int32_t kind;
    const char* want;
  } kCases[] = {{0, "browser-exited"}, {1, "crashed"}, {2, "unresponsive"}, {3, "crashed"},
                {4, ""},               {-1, ""},       {99, ""}};
  for (const auto& c : kCases) EXPECT_EQ(renderGoneReason(c.kind), c.want) << c.kind;
}

TEST(PageLogic, ThemeSourceSelectsSchemeAndEmulatedMedia) {
  // The match is exact and case-sensitive: "Dark" ends up like "system" and the empty source, with
  // value 0. Even then the feature is still listed, with an empty value, instead of being left out
  // of the parameters.
  const struct {
    const char* source;
    int32_t value;
    const char* params;
  } kCases[] = {
      {"dark", 2, R"({"features":[{"name":"prefers-color-scheme","value":"dark"}]})"},
      {"light", 1, R"({"features":[{"name":"prefers-color-scheme","value":"light"}]})"},
      {"system", 0, R"({"features":[{"name":"prefers-color-scheme","value":""}]})"},
      {"", 0, R"({"features":[{"name":"prefers-color-scheme","value":""}]})"},
      {"Dark", 0, R"({"features":[{"name":"prefers-color-scheme","value":""}]})"},
  };
  for (const auto& c : kCases) {
    const auto s = pageSchemeOf(c.source);
    EXPECT_EQ(s.value, c.value) << c.source;
    EXPECT_EQ(emulatedSchemeParams(s), c.params) << c.source;
  }
}

TEST(PageLogic, SchemeFiltersCoverTheBareHostAndItsSubdomains) {
  EXPECT_EQ(schemeFilters({"app", "files"}),
            (std::vector<std::string>{"http://app.localhost/*", "http://*.app.localhost/*",
                                      "http://files.localhost/*", "http://*.files.localhost/*"}));
  EXPECT_TRUE(schemeFilters({}).empty());
}

TEST(PageLogic, PageVisibility) {
  // The fields not named keep their defaults, and the named ones must follow the declaration order
  // of pageShowing. Hidden or minimized wins over everything else; placedVisibly counts for an
  // embedded page only.
  const struct {
    pageShowing s;
    bool want;
  } kCases[] = {
      {{.embedded = false}, true},
      {{.embedded = false, .hidden = true}, false},
      {{.embedded = false, .minimized = true}, false},
      // Placement does not matter for a window's own page.
      {{.embedded = false, .placedVisibly = false}, true},
      {{.embedded = true, .placedVisibly = true}, true},
      {{.embedded = true, .placedVisibly = false}, false},
      {{.embedded = true, .hidden = true, .placedVisibly = true}, false},
      {{.embedded = true, .minimized = true, .placedVisibly = true}, false},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(pageVisible(kCases[i].s), kCases[i].want) << i;
}

TEST(PageLogic, OnlyTheUsersZoomIsReported) {
  // The object remembers the last factor. After set(1.5) an event reading 1.5 is the program's own
  // echo; 1.25 differs, so it is reported and remembered, and a second 1.25 is an echo again. The
  // readings 0 and -1 are not reported, and -1 leaves 1.25 in place.
  pageZoom z;
  EXPECT_FALSE(z.userZoomed(0)) << "no factor read";
  z.set(1.5);
  EXPECT_FALSE(z.userZoomed(1.5)) << "the change the program made";
  EXPECT_DOUBLE_EQ(z.get(), 1.5);
  EXPECT_TRUE(z.userZoomed(1.25));
  EXPECT_DOUBLE_EQ(z.get(), 1.25);
  EXPECT_FALSE(z.userZoomed(1.25)) << "reported once";
  EXPECT_FALSE(z.userZoomed(-1));
  EXPECT_DOUBLE_EQ(z.get(), 1.25);
}

TEST(PageLogic, PostedFilesSurviveMessagesWithoutFilesAndAreHandedOutOnce) {
  postedFiles f;
  f.posted({"C:\\a.txt", "C:\\b.txt"});
  // An empty list does not replace the waiting paths, but a later non-empty one does: after c.txt
  // and then d.txt just d.txt is left. Taking the paths empties the store.
  f.posted({});
  EXPECT_EQ(f.take(), (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"}));
  EXPECT_TRUE(f.take().empty());
  f.posted({"C:\\c.txt"});
  f.posted({"C:\\d.txt"});
  EXPECT_EQ(f.take(), std::vector<std::string>{"C:\\d.txt"});
}


TEST(PageLogic, AnnouncedBodySize) {
  struct {
    const char* value;  // null: no header
    int64_t want;
  } const kCases[] = {
      {nullptr, -1}, {"3145728", 3145728}, {"0", 0}, {"-5", -1}, {"", -1}, {"12abc", -1},
      {" 12", -1}, {"99999999999999999999", -1}, {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : kCases) {
    platform::HeaderMap h;
    // A null row leaves the header out, while the empty row sets it to an empty value; both give
    // -1. The whole value must be digits, so a leading space, a sign or trailing letters are
    // refused. The largest int64_t still fits, and the longer run of nines overflows to -1.
    if (c.value != nullptr) h["Content-Length"] = {c.value};
    EXPECT_EQ(contentLength(h), c.want) << (c.value ? c.value : "-");
  }
}

TEST(PageLogic, ResponseHeaderBlockHasOneLinePerValueAndNoInjectedLines) {
  platform::HeaderMap h;
  h["Content-Type"] = {"text/html"};
  h["Set-Cookie"] = {"a=1", "b=2"};
  // A value with a line break would add a header line of its own to the block, so the whole value
  // is dropped, not cut at the break. A colon in a name is refused in the same way.
  h["X-Evil"] = {"x\r\nSet-Cookie: stolen=1"};
  h["Bad:Name"] = {"v"};
  EXPECT_EQ(headerText(h), "Content-Type: text/html\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(204), "No Content");
  EXPECT_EQ(reasonPhrase(299), "");
}

TEST(PageLogic, DownloadNamesAndStates) {
  EXPECT_EQ(lastPathElement("C:\\Users\\me\\Downloads\\report.pdf"), "report.pdf");
  EXPECT_EQ(lastPathElement("/tmp/a/b.txt"), "b.txt");
  EXPECT_EQ(lastPathElement("plain"), "plain");
  EXPECT_EQ(lastPathElement("C:\\dir\\"), "");

  struct {
    int32_t state, reason;
    bool finished;
    const char* err;
  } const kCases[] = {
      {0, 0, false, nullptr},  // in progress
      {2, 0, true, nullptr},   // completed
      {1, 28, false, nullptr},  // paused by the user: it may resume
      {1, 1, true, "vesk: download interrupted (reason 1)"},
      {1, 40, true, "vesk: download interrupted (reason 40)"},
      {7, 0, false, nullptr},
  };
  for (const auto& c : kCases) {
    // An interruption ends the download except for reason 28, the pause. An unknown state such as
    // 7 counts as unfinished, so nothing is reported for it.
    const auto r = downloadStateReport(c.state, c.reason);
    EXPECT_EQ(r.finished, c.finished) << c.state << "/" << c.reason;
    EXPECT_EQ(r.err ? r.err->Message() : "", c.err ? c.err : "") << c.state << "/" << c.reason;
  }
}

TEST(PageLogic, NavigationKindsAndServedDocuments) {
  struct {
    int32_t kind;
    bool programmatic, unasked, reload;
  } const kCases[] = {
      {2, false, false, false},  // a link click
      {2, true, true, false},    // LoadURL
      {0, false, true, true},    // reload
      {1, false, true, false},   // back or forward
      {-1, false, false, false}, // a runtime without the kind
      {-1, true, true, false},
  };
  for (const auto& c : kCases) {
    const auto f = navigationFlagsOf(c.kind, c.programmatic);
    EXPECT_EQ(f.unasked, c.unasked) << c.kind << c.programmatic;
    EXPECT_EQ(f.reload, c.reload) << c.kind << c.programmatic;
  }
  struct {
    const char* base;
    bool served;
  } const kBases[] = {
      {"", false}, {"about:blank", false}, {"ABOUT:srcdoc", false}, {"about", false},
      {"https://example.com/", true}, {"app://files/index.html", true}, {"aboutx:y", true}, {"abou:t", true},
  };
  // The scheme is compared whole and without regard to case: "aboutx" and "abou" are other schemes
  // and are served, while a bare "about" without a colon is not.
  for (const auto& b : kBases) EXPECT_EQ(servedAtBase(b.base), b.served) << b.base;
}

TEST(PageLogic, PermissionNamesAndOrigins) {
  EXPECT_EQ(permissionName(1), "microphone");
  EXPECT_EQ(permissionName(2), "camera");
  EXPECT_EQ(permissionName(3), "geolocation");
  EXPECT_EQ(permissionName(4), "notifications");
  EXPECT_EQ(permissionName(0), "") << "unknown kind";
  EXPECT_EQ(permissionName(6), "") << "clipboard reading is the runtime's";
  struct {
    const char* url;
    const char* origin;
  } const kCases[] = {
      {"app://host/path?q#f", "app://host"},
      {"https://example.com:8443/a", "https://example.com:8443"},
      {"https://user:pw@example.com/a", "https://example.com"},
      {"not a url", "not a url"},
      {"://nohost", "://nohost"},
      {"https:///path", "https:///path"},
      {"1x://h/", "1x://h/"},
  };
  // Path, query, fragment and user info are cut and a port is kept. Text without a valid scheme
  // and host comes back unchanged; a scheme cannot start with a digit.
  for (const auto& c : kCases) EXPECT_EQ(permissionOrigin(c.url), c.origin) << c.url;
}

TEST(PageLogic, StandardEditKeysStayWithThePage) {
  constexpr uint32_t kCtrl = 2, kAlt = 4, kShift = 8, kDelete = 0x2E, kF5 = 0x74;
  struct {
    uint32_t vk, mods;
    bool kept;
  } const kCases[] = {
      {'C', kCtrl, true},           {'C', kCtrl | kShift, false}, {'V', kCtrl | kShift, true},
      {'Z', kCtrl | kShift, true},  {'A', kCtrl | kShift, false}, {kDelete, 0, true},
      {kDelete, kShift, false},     {'Y', kCtrl, true},           {'Y', kCtrl | kAlt, false},
      {kF5, 0, false},              {'B', kCtrl, false},
  };
  // Shift changes the answer per key: with Ctrl+Shift the page keeps V and Z but not C or A.
  // Delete is kept with no modifier, and not with Shift.
  for (const auto& c : kCases) EXPECT_EQ(pageKeepsEditKey(c.vk, c.mods), c.kept) << c.vk << "+" << c.mods;
}

TEST(PageLogic, ServersAndCertificateErrors) {
  struct {
    const char* url;
    const char* host;  // null: not a URL
    int64_t port;
  } const kCases[] = {
      {"http://intranet/a", "intranet", 80},
      {"https://secure.example/a", "secure.example", 443},
      {"HTTPS://secure.example:8443", "secure.example", 8443},
      {"http://files.example:8080/x?y", "files.example", 8080},
      {"http://user:pw@host.example/", "host.example", 80},
      {"http://[::1]:9000/", "::1", 9000},
      {"https://[::1]/", "::1", 443},
      {"http://host:notaport/", "host", 80},
      {"not a url", nullptr, 0},
      {"http:///path", nullptr, 0},
      {"http://[::1/", nullptr, 0},
  };
  // Without a usable port the scheme's default applies, 80 or 443, and the brackets around an IPv6
  // host are removed.
  for (const auto& c : kCases) {
    const auto s = requestServer(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(s) << c.url;
      continue;
    }
    ASSERT_TRUE(s) << c.url;
    EXPECT_EQ(s->host, c.host) << c.url;
    EXPECT_EQ(s->port, c.port) << c.url;
  }
  EXPECT_EQ(platform::certificateErrorText(5), "the certificate is invalid");
  EXPECT_EQ(platform::certificateErrorText(1), "the certificate does not match the host");
  EXPECT_EQ(platform::certificateErrorText(9), "the certificate does not verify");
}

TEST(PageLogic, HeldPagesStartAfterTheCookieRequestsMadeBeforeThem) {
  int a = 0, b = 0;
  {
    // Requests 3 and 5 open and a window held after them.
    cookieBook book;
    for (int i = 1; i <= 5; ++i) book.start();
    for (uint64_t n : {1, 2, 4}) EXPECT_TRUE(book.finish(n).empty());
    EXPECT_TRUE(book.hold(&a));
    EXPECT_TRUE(book.finish(5).empty()) << "request 3 is still open";
    // Requests 1, 2, 4 and 5 have ended, so this last one from before the hold lets the window go.
    EXPECT_EQ(book.finish(3), std::vector<void*>{&a});
    EXPECT_FALSE(book.busy());
  }
  {
    cookieBook book;
    book.start();
    book.start();
    EXPECT_TRUE(book.hold(&a));
    const uint64_t later = book.start();
    // b is held behind requests 1 to 3 and a behind 1 and 2, so finishing 2 and then 1 frees a
    // alone.
    EXPECT_TRUE(book.hold(&b));
    EXPECT_TRUE(book.finish(2).empty());
    EXPECT_EQ(book.finish(1), std::vector<void*>{&a}) << "b waits for the request made before it";
    EXPECT_TRUE(book.finish(1).empty()) << "a request ends once";
    EXPECT_EQ(book.finish(later), std::vector<void*>{&b});
  }
  {
    cookieBook book;
    EXPECT_FALSE(book.hold(&a)) << "nothing open: ready at once";
    book.start();
    EXPECT_TRUE(book.hold(&a));
    book.drop(&a);
    EXPECT_TRUE(book.finish(1).empty()) << "a closed window is not released";
  }
  // The lowest value wins whatever the order, and 0 stands for no page at all.
  EXPECT_EQ(cookiePage({0x500, 0x200, 0x300}), 0x200u);
  EXPECT_EQ(cookiePage({0x300, 0x200, 0x500}), 0x200u);
  EXPECT_EQ(cookiePage({}), 0u);
}

}  // namespace
}  // namespace vesk::windows
