/*
 * Checks the WebDAV file source from its pure helpers up to whole requests. Tables of inputs and
 * wanted results pin addresses, paths, hrefs, Content-Range headers, HTTP dates, multistatus XML
 * and origins without any server. The fixture tests then script a local HTTP server's answers,
 * call the file source, and compare the result and often the request the server recorded. The last
 * suite runs against rclone over HTTP and over HTTPS, and skips itself where rclone does not
 * start. Many error texts are compared literally, so rewording one in the code under test breaks a
 * test here.
 */
#include "app/internal/webdav/webdav.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "app/internal/webdav/multistatus.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/webdav_launcher.h"

namespace orvan::webdav {
namespace {

namespace fs = std::filesystem;
using filesource::Entry;
using vesk::testing::FixtureServer;
using vesk::testing::Reply;

// Drains the stream in pieces of up to 4096 bytes; a read of zero bytes is the end. A failed read
// is recorded with EXPECT, because ASSERT cannot be used in a function that returns a value, and
// the bytes gathered so far are returned.
std::string ReadAll(filesource::ReadStream& s) {
  std::string out;
  std::vector<char> buf(4096);
  for (;;) {
    auto n = s.Read(buf);
    EXPECT_TRUE(n.has_value()) << n.error().Message();
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

// Binds the prefix d to the DAV: namespace, which the elements made by Resp rely on; their text
// only means something inside this wrapper.
std::string Multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + responses + "</d:multistatus>";
}
// The arguments go in unescaped, so callers can pass nested elements as props but must escape
// plain text themselves. The status belongs to the propstat, not to the HTTP answer: a 404 here
// marks the properties of one entry as not found within a 207.
std::string Resp(const std::string& href, const std::string& props, const std::string& status = "HTTP/1.1 200 OK") {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" + status +
         "</d:status></d:propstat></d:response>";
}

TEST(NewFS, AddressForms) {
  struct Case {
    const char* address;
    const char* base_path;
    const char* display;
    const char* root;
  };
  constexpr Case kCases[] = {
      {"https://nas:5006/dav/", "/dav", "nas:5006/dav", "https://nas:5006/dav"},
      {"davs://nas/dav", "/dav", "nas/dav", "https://nas/dav"},
      {"https://nas/dav/web", "/dav", "nas/dav", "https://nas/dav"},
      {"nas/remote.php/dav?x=1#f", "/remote.php/dav", "nas/remote.php/dav", "http://nas/remote.php/dav"},
      {"http://nas", "", "nas", "http://nas"},
  };
  for (const auto& c : kCases) {
    auto f = NewFS(c.address, "", "");
    ASSERT_TRUE(f.has_value()) << c.address << ": " << f.error().Message();
    EXPECT_EQ((*f)->basePath(), c.base_path) << c.address;
    EXPECT_EQ((*f)->DisplayName(), c.display) << c.address;
    EXPECT_EQ((*f)->RootURL(), c.root) << c.address;
    EXPECT_EQ((*f)->Kind(), "webdav");
  }
  // A password in the address stays out of the error, also where the address
  // does not read as a URL.
  for (const char* bad : {"http:///dav", "http://bob:hunter2@/x", "bob:hunter2@/x", "bob:hunter2@", "//bob:hunter2@/x",
                          "bob:hunter2@[bad/x"}) {
    auto f = NewFS(bad, "", "");
    ASSERT_FALSE(f.has_value()) << bad;
    // Only the start is compared, since what is quoted after it differs from the given address
    // once a password is left out.
    EXPECT_TRUE(f.error().Message().starts_with("webdav: invalid URL \"")) << f.error().Message();
    EXPECT_EQ(f.error().Message().find("hunter2"), std::string::npos) << f.error().Message();
  }
  // Without credentials the address is quoted unchanged, so here the whole message can be
  // compared.
  EXPECT_EQ(NewFS("http:///dav", "", "").error().Message(), "webdav: invalid URL \"http:///dav\"");
}

TEST(ResolveURL, EscapesEachSegment) {
  auto f = *NewFS("https://nas/dav", "", "");
  struct Case {
    const char* path;
    bool slash;
    const char* want;
  };
  // Only separators between segments stay as slashes. A literal "%" becomes %25, so a file name
  // that contains one is not taken for an escape, and "#" and "?" are escaped because they would
  // otherwise end the path. Bytes outside ASCII are escaped one by one: the two bytes of "é" give
  // %C3%A9. Leading ".." segments cannot climb out of the base folder: "../../etc" resolves to
  // /dav/etc.
  constexpr Case kCases[] = {
      {"/My Movies/a#1.mkv", false, "https://nas/dav/My%20Movies/a%231.mkv"},
      {"/My Movies", true, "https://nas/dav/My%20Movies/"},
      {"/", true, "https://nas/dav/"},
      {"/a,b;c?d", false, "https://nas/dav/a%2Cb%3Bc%3Fd"},
      {"/$&+:=@~-_.", false, "https://nas/dav/$&+:=@~-_."},
      {"/caf\xc3\xa9%", false, "https://nas/dav/caf%C3%A9%25"},
      {"../../etc", false, "https://nas/dav/etc"},
  };
  for (const auto& c : kCases) EXPECT_EQ(f->resolveURL(c.path, c.slash), c.want) << c.path;
  // With an empty base path the root must give one slash, not two.
  EXPECT_EQ((*NewFS("http://nas", "", ""))->resolveURL("/", true), "http://nas/");
}

TEST(HrefToRelPath, Table) {
  auto f = *NewFS("https://nas/dav", "", "");
  struct Case {
    const char* href;
    const char* want;
  };
  // The host of an absolute href is not compared, only its path. The base must match as a whole
  // segment and in the same case, so /davx and /DAV are outside. A "+" stays a plus, as it is no
  // escaped blank in a path, and the malformed escape %zz is kept as text. The base is taken off
  // before ".." is resolved: "/dav/../etc/passwd" gives "/etc/passwd", a path within the share. A
  // NUL byte or an unreadable URL gives "".
  constexpr Case kCases[] = {
      {"/dav/Films/", "/Films"},
      {"https://other/dav/Films/a.mkv", "/Films/a.mkv"},
      {"/dav/Films/b%20c.mkv", "/Films/b c.mkv"},
      {"/dav/a+b.mkv", "/a+b.mkv"},
      {"/dav", "/"},
      {"/dav/", "/"},
      {"/other/x", ""},
      {"/davx/y", ""},
      {"/DAV/y", ""},
      {"/dav/../etc/passwd", "/etc/passwd"},
      {"/dav/%zz", "/%zz"},
      {"/dav/a%00b", ""},
      {"http://[bad", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(f->hrefToRelPath(c.href), c.want) << c.href;
}

TEST(ParseContentRange, Table) {
  struct Case {
    const char* header;
    bool ok;
    int64_t first, total;
  };
  // A total of -1 stands for unknown, be it "*", a word or a negative number; the header is still
  // accepted, because the first offset is what must be right. Without a usable first offset, a
  // dash or a slash it is rejected. The 20-digit offset exceeds the int64 range and must fail
  // rather than wrap or be clamped.
  constexpr Case kCases[] = {
      {"bytes 1000-4999/5000", true, 1000, 5000},
      {" BYTES 0-9/*", true, 0, -1},
      {"bytes 5-9/x", true, 5, -1},
      {"bytes 5-9/-3", true, 5, -1},
      {"bytes -5-9/10", false, 0, 0},
      {"bytes 5-9", false, 0, 0},
      {"bytes 59/10", false, 0, 0},
      {"items 0-1/2", false, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0},
  };
  for (const auto& c : kCases) {
    auto got = internal::parseContentRange(c.header);
    ASSERT_EQ(got.has_value(), c.ok) << c.header;
    // A rejected header has no value to look into.
    if (!got) continue;
    EXPECT_EQ(got->first, c.first) << c.header;
    EXPECT_EQ(got->total, c.total) << c.header;
  }
}

TEST(ParseHttpDate, ThreeForms) {
  // Sunday 6 November 1994, 08:49:37 UTC, in seconds since 1970. All three spellings name this
  // instant; the second has a two-digit year, so 94 must be read as 1994.
  const int64_t want = 784111777;
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    auto t = internal::ParseHttpDate(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count(), want) << text;
  }
  // Rejected are another date format, a zone other than GMT, a day outside the month and text
  // after the date. Failing is better than a wrong time, as callers can treat a missing date as
  // unknown.
  for (const char* text : {"", "1994-11-06T08:49:37Z", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 36 Nov 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 GMTx",
                           // A date the clock cannot hold (after 2262).
                           "Sun, 06 Nov 6932 08:49:36 GMT", "Fri, 31 Dec 9999 23:59:59 GMT"})
    EXPECT_FALSE(internal::ParseHttpDate(text).has_value()) << text;
}

TEST(DecodeMultistatus, OddDocuments) {
  // Here DAV: is the default namespace and no prefix is used, unlike in the other documents, so
  // elements must be matched by local name and not by the literal text "d:response".
  auto ok = internal::decodeMultistatus(
      "<multistatus xmlns=\"DAV:\"><response><href>/a</href><propstat><prop><resourcetype><collection/>"
      "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_TRUE((*ok)[0].Propstats[0].Prop.Collection);
  // Elements left open are an error, not a list of what was read up to there. The same goes for an
  // empty document below: it must not pass for a folder without entries.
  auto broken = internal::decodeMultistatus("<d:multistatus><d:response>");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Message().starts_with("webdav XML decode: "));
  EXPECT_FALSE(internal::decodeMultistatus("").has_value());
}

// Character references are decoded in text, never in CDATA; one that names no
// XML character (U+0000 above all, which would cut an href or a length short)
// makes the whole answer unreadable.
TEST(DecodeMultistatus, CharacterReferences) {
  // Puts both texts into the document as they are, so that the references reach the decoder
  // unresolved.
  auto doc = [](const std::string& href, const std::string& length) {
    return "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + href +
           "</d:href><d:propstat><d:prop><d:getcontentlength>" + length +
           "</d:getcontentlength></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
           "</d:multistatus>";
  };
  struct Case {
    const char* href;
    const char* length;
    const char* want_href;  // nullptr: the answer cannot be read.
    const char* want_length;
  };
  // Decimal 233 and hex E9 are the same letter, and U+1F3AC takes four UTF-8 bytes. Leading zeros
  // do not count: &#x0000000041; is "A" and &#00066; is "B". What is no well-formed reference,
  // such as "&#12a;", and names beyond XML's five predefined ones, such as &nbsp;, stay as text.
  // The rows with nullptr are well formed but name no XML character: zero, the control character
  // 1, a surrogate, a value above 10FFFF, and a number too large for any integer type.
  constexpr Case kCases[] = {
      {"/dav/caf&#233;&#xE9;&#x1F3AC;", "5", "/dav/caf\xc3\xa9\xc3\xa9\xf0\x9f\x8e\xac", "5"},
      {"/dav/&lt;a&gt;&amp;&quot;b&quot;&apos;", "5", "/dav/<a>&\"b\"'", "5"},
      {"/dav/a&nbsp;b", "5", "/dav/a&nbsp;b", "5"},
      {"/dav/&#x0000000041;&#00066;&;&#;&#x;&#12a;", "5", "/dav/AB&;&#;&#x;&#12a;", "5"},
      {"<![CDATA[/dav/a&#0;b]]>", "5", "/dav/a&#0;b", "5"},
      {"/dav/a.mkv&#0;/../../b.mkv", "5", nullptr, nullptr},
      {"/dav/a&#x0;b", "5", nullptr, nullptr},
      {"/dav/a&#x000000;b", "5", nullptr, nullptr},
      {"/dav/a", "5&#0;000", nullptr, nullptr},
      {"/dav/a&#1;b", "5", nullptr, nullptr},
      {"/dav/a&#xD800;b", "5", nullptr, nullptr},
      {"/dav/a&#x110000;b", "5", nullptr, nullptr},
      {"/dav/a&#99999999999999999999;b", "5", nullptr, nullptr},
  };
  // A text of nothing but "&" is read in one pass.
  const std::string ampersands(4 << 20, '&');
  // The text holds 4,194,304 ampersands and not one semicolon. Looking for the semicolon through
  // the rest of the text at each of them would take about 8.8 million million steps, so the search
  // for the end of a reference has to be bounded.
  auto many = internal::decodeMultistatus(doc("/dav/" + ampersands, "5"));
  ASSERT_TRUE(many.has_value()) << many.error().Message();
  EXPECT_EQ((*many)[0].Href, "/dav/" + ampersands);
  for (const auto& c : kCases) {
    auto got = internal::decodeMultistatus(doc(c.href, c.length));
    // An answer that was read after all is printed with its href, which shows what the bad
    // reference was turned into.
    if (c.want_href == nullptr) {
      ASSERT_FALSE(got.has_value()) << c.href << " " << c.length << " read as " << (*got)[0].Href;
      EXPECT_TRUE(got.error().Message().starts_with("webdav XML decode: ")) << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.href << ": " << got.error().Message();
    ASSERT_EQ(got->size(), 1u) << c.href;
    EXPECT_EQ((*got)[0].Href, c.want_href);
    EXPECT_EQ((*got)[0].Propstats[0].Prop.ContentLength, c.want_length) << c.href;
  }
}

TEST(SameOrigin, Table) {
  // Dereferences the parse result unchecked, so it is only for literals known to be valid URLs.
  auto u = [](const char* s) { return *vesk::Url::Parse(s); };
  // A missing port counts as the scheme's default, 80 for http and 443 for https, so writing it
  // out does not make another origin.
  EXPECT_TRUE(internal::sameOrigin(u("http://Nas/a"), u("HTTP://nas:80/b")));
  EXPECT_TRUE(internal::sameOrigin(u("https://nas/a"), u("https://nas:443/b")));
  EXPECT_FALSE(internal::sameOrigin(u("http://nas/a"), u("https://nas/a")));
  EXPECT_FALSE(internal::sameOrigin(u("http://nas:8080/a"), u("http://nas/a")));
}

// Gives each test its own server and a file source for its /dav folder, with the user bob and the
// password pw. NewFS does no network access, so the server's request count starts at zero.
class WebdavFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = FixtureServer::Start();
    fs_ = *NewFS(server_->Url("/dav"), "bob", "pw");
  }
  // Declared before fs_ and therefore destroyed after it: the server outlives the file source that
  // talks to it.
  std::unique_ptr<FixtureServer> server_;
  std::shared_ptr<FS> fs_;
  vesk::Context ctx_;
};

// Six responses must shrink to three entries: the listed folder itself, the one whose properties
// are 404 and the one outside /dav are left out. Blanks around a length are ignored. A missing
// length or an unreadable date does not drop an entry; it yields -1 or no time.
TEST_F(WebdavFixtureTest, PropfindEntries) {
  server_->On("PROPFIND", "/dav/Films/")
      .Status(207)
      .Body(Multistatus(Resp("/dav/Films/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                        Resp("/dav/Films/a.mkv", "<d:getcontentlength> 42 </d:getcontentlength>"
                                                 "<d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>") +
                        Resp("/dav/Films/Sub", "<d:resourcetype><d:collection/></d:resourcetype>") +
                        Resp("/dav/Films/nolen.mkv", "<d:getlastmodified>yesterday</d:getlastmodified>") +
                        Resp("/dav/Films/gone.mkv", "", "HTTP/1.1 404 Not Found") +
                        Resp("/elsewhere/x.mkv", "")),
            "application/xml");
  auto list = fs_->ReadDir(ctx_, "/Films");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Path, "/Films/a.mkv");
  EXPECT_EQ((*list)[0].Size, 42);
  EXPECT_TRUE((*list)[0].ModTime.has_value());
  // A folder's size is 0, unlike the -1 of a file of unknown length.
  EXPECT_EQ((*list)[1], (Entry{"/Films/Sub", "Sub", true, 0, std::nullopt}));
  EXPECT_EQ((*list)[2].Size, -1);
  EXPECT_FALSE((*list)[2].ModTime.has_value());
  auto req = server_->LastRequest();
  EXPECT_EQ(req.Header("Depth"), "1");
  // The Base64 form of "bob:pw".
  EXPECT_EQ(req.Header("Authorization"), "Basic Ym9iOnB3");
  // Pins the length of the PROPFIND body, so an edit that makes it longer or shorter has to change
  // this number too.
  EXPECT_EQ(req.body.size(), 176u);
}

// The root's answer carries no properties at all, yet it must come out as a folder named "/". The
// file is asked for without a leading slash and must still reach /dav/a.mkv, with no slash at the
// end.
TEST_F(WebdavFixtureTest, StatRootAndFiles) {
  server_->On("PROPFIND", "/dav/").Status(207).Body(Multistatus(Resp("/dav/", "")));
  server_->On("PROPFIND", "/dav/a.mkv").Status(207).Body(Multistatus(Resp("/dav/a.mkv", "<d:getcontentlength>5</d:getcontentlength>")));
  auto root = fs_->Stat(ctx_, "/");
  ASSERT_TRUE(root.has_value()) << root.error().Message();
  EXPECT_EQ(*root, (Entry{"/", "/", true, 0, std::nullopt}));
  EXPECT_EQ(server_->LastRequest().Header("Depth"), "0");
  auto file = fs_->Stat(ctx_, "a.mkv");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Size, 5);
  EXPECT_EQ(server_->LastRequest().path, "/dav/a.mkv");
  EXPECT_TRUE(fs_->Ping(ctx_).has_value());
}

TEST_F(WebdavFixtureTest, PropfindFailures) {
  server_->On("PROPFIND", "/dav/auth").Status(401).Body("no");
  server_->On("PROPFIND", "/dav/missing").Status(404);
  server_->On("PROPFIND", "/dav/boom").Status(500).Body("  internal trouble \n");
  server_->On("PROPFIND", "/dav/xml").Status(207).Body("<not xml");
  server_->On("PROPFIND", "/dav/empty").Status(207).Body(Multistatus(""));
  server_->On("PROPFIND", "/dav/noloc").Status(302);
  // The same server under another host name: hosts are compared by name, not by the address they
  // lead to, so this is another origin.
  server_->On("PROPFIND", "/dav/away").Redirect(301, server_->LocalhostUrl("/dav/x"));
  // An https target is another origin than the http address by its scheme alone.
  server_->On("PROPFIND", "/dav/tls").Redirect(301, "https://127.0.0.1:" + std::to_string(server_->port()) + "/dav/x");
  // The links run from /loop/0 to /loop/4. Three redirects lead from 0 to 3; the one that /loop/3
  // answers with would be the fourth and is refused.
  server_->RedirectChain("/dav/loop", 5, "/dav/", 307);
  // Only the start of an error answer is read: the rest may never come.
  server_->On("PROPFIND", "/dav/long").Status(502).Body(std::string(8192, 'e')).StallAfter(4096);
  struct Case {
    const char* path;
    std::string want;
  };
  // These are prefixes of the message, because some rows end in text that is not fixed here, such
  // as the XML parser's complaint. The 500 row also shows that blanks and line ends around a
  // server's text are trimmed.
  const Case kCases[] = {
      {"/auth", "webdav authentication failed (HTTP 401)"},
      {"/missing", "file does not exist"},
      {"/boom", "webdav PROPFIND /boom HTTP 500: internal trouble"},
      {"/xml", "webdav XML decode: "},
      {"/empty", "webdav: empty PROPFIND multistatus"},
      {"/noloc", "webdav PROPFIND redirect without Location (HTTP 302)"},
      {"/away", "webdav refused cross-origin PROPFIND redirect to localhost:" + std::to_string(server_->port())},
      {"/tls", "webdav refused cross-origin PROPFIND redirect to 127.0.0.1:"},
      {"/loop/0", "webdav: too many PROPFIND redirects"},
      {"/long", "webdav PROPFIND /long HTTP 502: " + std::string(2048, 'e')},
  };
  for (const auto& c : kCases) {
    auto r = fs_->Stat(ctx_, c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.path << ": " << r.error().Message();
  }
  // The prefix check above would also pass for a longer quote, so the exact length shows that no
  // more than 2048 bytes of the answer are quoted.
  EXPECT_EQ(fs_->Stat(ctx_, "/long").error().Message().size(), std::string("webdav PROPFIND /long HTTP 502: ").size() + 2048);
  // A 404 must also carry the not-found kind, so that callers can tell a missing file from a
  // failure without reading the text.
  EXPECT_TRUE(fs_->Stat(ctx_, "/missing").error().IsNotFound());
  // The limit is enforced after the fourth answer and before a fifth request.
  EXPECT_EQ(server_->RequestsTo("/dav/loop/3").size(), 1u);
  EXPECT_TRUE(server_->RequestsTo("/dav/loop/4").empty());
}

// The second answer is registered for PROPFIND only, so the method has to survive the 301. That
// answer has no collection element either; the slash that ends its href is its only sign of a
// folder.
TEST_F(WebdavFixtureTest, PropfindFollowsASameOriginRedirect) {
  server_->On("PROPFIND", "/dav/Films").Redirect(301, "/dav/Films/");
  server_->On("PROPFIND", "/dav/Films/").Status(207).Body(Multistatus(Resp("/dav/Films/", "")));
  auto st = fs_->Stat(ctx_, "/Films");
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_TRUE(st->IsDir);
}

// A listing that a redirect answered from another folder describes that folder
// too; it is the folder itself, not one of its children.
TEST_F(WebdavFixtureTest, ReadDirAfterARedirectLeavesOutTheFolderItself) {
  // The two folders differ in case only. Compared with the requested /Films, the entry /films
  // would look like a child, so the folder to leave out is the one that answered. The remaining
  // paths also keep that folder's spelling.
  server_->On("PROPFIND", "/dav/Films/").Redirect(301, "/dav/films/");
  server_->On("PROPFIND", "/dav/films/")
      .Status(207)
      .Body(Multistatus(Resp("/dav/films/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                        Resp("/dav/films/a.mkv", "<d:getcontentlength>5</d:getcontentlength>")));
  auto list = fs_->ReadDir(ctx_, "/Films");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<std::string> paths;
  for (const auto& e : *list) paths.push_back(e.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/films/a.mkv"}));
}

TEST_F(WebdavFixtureTest, RangeAnswers) {
  std::string data(5000, 'x');
  // Repeats the alphabet, so that bytes from a wrong offset show up in the comparison: 1000 leaves
  // 12 when divided by 26, hence the tail has to begin with "m".
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string tail = data.substr(1000);
  struct Case {
    const char* name;
    Reply reply;
    int64_t offset;
    int64_t want_size;
    std::string want_error;
  };
  auto with = [](int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    for (auto& [k, v] : headers) r.headers.Set(k, v);
    return r;
  };
  // A 206 that starts elsewhere than asked is an error, since its bytes would be taken for those
  // at offset 1000. Without Content-Range the size is offset plus length, 1000 + 4000 = 5000. A
  // 200 means that the range was ignored: the first 1000 bytes are then read and thrown away, but
  // an offset of 8 MiB is too far to skip and fails. Other statuses fail with the server's trimmed
  // text.
  const Case kCases[] = {
      {"total", with(206, tail, {{"Content-Range", "bytes 1000-4999/5000"}}), 1000, 5000, ""},
      {"star", with(206, tail, {{"Content-Range", "bytes 1000-4999/*"}}), 1000, 4000, ""},
      {"mismatch", with(206, data, {{"Content-Range", "bytes 0-4999/5000"}}), 1000, 0,
       "webdav range mismatch: wanted offset 1000, got 0 (bytes 0-4999/5000)"},
      {"no content-range", with(206, tail, {}), 1000, 5000, ""},
      {"ignored", with(200, data, {}), 1000, 5000, ""},
      {"ignored far", with(200, data, {}), 8388608, 0, "webdav server ignored Range request for offset 8388608"},
      {"status", with(503, " busy ", {}), 0, 0, "webdav GET /f.mkv HTTP 503: busy"},
      {"missing", with(404, "nope", {}), 0, 0, "webdav GET /f.mkv HTTP 404: nope"},
  };
  for (const auto& c : kCases) {
    // Replaces the answer of the row before, as all rows use the same path.
    server_->On("GET", "/dav/f.mkv").Sequence({c.reply});
    auto r = fs_->OpenRange(ctx_, "/f.mkv", c.offset);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Message(), c.want_error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->Size, c.want_size) << c.name;
    // The rows that succeed all ask for offset 1000, so the tail and the Range header can be
    // fixed.
    EXPECT_EQ(ReadAll(*r->Stream), tail) << c.name;
    EXPECT_EQ(server_->LastRequest().Header("Range"), "bytes=1000-") << c.name;
  }
  server_->On("GET", "/dav/f.mkv").ServeBytes(data);
  auto whole = fs_->OpenRange(ctx_, "/f.mkv", 0);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->Size, 5000);
  // From offset 0 the whole file is wanted, so a plain GET is sent.
  EXPECT_FALSE(server_->LastRequest().headers.Has("Range"));
  // Skipping exactly 4 MiB is still tolerated.
  std::string big(4194304 + 10, 'z');
  server_->On("GET", "/dav/big.mkv").Body(big, "video/x-matroska");
  // Skips the first 4,194,304 bytes of the body and leaves its last 10 to the reader.
  auto skipped = fs_->OpenRange(ctx_, "/big.mkv", 4194304);
  ASSERT_TRUE(skipped.has_value()) << skipped.error().Message();
  EXPECT_EQ(ReadAll(*skipped->Stream).size(), 10u);
}

// A 206 without Content-Range gives the offset plus the length; where a server's
// numbers add up past the int64 range, the sum overflowed.
TEST_F(WebdavFixtureTest, RangeSizeAtTheInt64Limit) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t offset;
    int64_t want_size;
  };
  // The body has 1000 bytes. From kMax - 1000 the end is exactly kMax, which still fits; from kMax
  // - 999 it would be one more, and signed overflow is undefined in C++, so the size becomes -1,
  // unknown. The stream itself must open in all three rows.
  constexpr Case kCases[] = {{kMax - 1000, kMax}, {kMax - 999, -1}, {kMax - 1, -1}};
  for (const auto& c : kCases) {
    Reply reply;
    reply.status = 206;
    reply.body = std::string(1000, 'x');
    server_->On("GET", "/dav/f.mkv").Sequence({reply});
    auto r = fs_->OpenRange(ctx_, "/f.mkv", c.offset);
    ASSERT_TRUE(r.has_value()) << c.offset << ": " << r.error().Message();
    EXPECT_EQ(r->Size, c.want_size) << c.offset;
    EXPECT_EQ(server_->LastRequest().Header("Range"), fmt::format("bytes={}-", c.offset));
  }
}

TEST_F(WebdavFixtureTest, GetRedirectDropsCredentialsOffOrigin) {
  // A second server has another port and so is another origin. Only the first request may carry
  // the credentials; the redirected one must still deliver the bytes.
  auto other = FixtureServer::Start();
  other->On("GET", "/blob").Body("bytes");
  server_->On("GET", "/dav/f.mkv").Redirect(302, other->Url("/blob"));
  auto r = fs_->OpenRange(ctx_, "/f.mkv", 0);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ReadAll(*r->Stream), "bytes");
  EXPECT_EQ(server_->LastRequest().Header("Authorization"), "Basic Ym9iOnB3");
  EXPECT_FALSE(other->LastRequest().headers.Has("Authorization"));

  // Twelve links are more than the limit. Nine redirects lead from /chain/0 to /chain/9, which
  // makes ten requests; the redirect in the tenth answer is not followed.
  server_->RedirectChain("/dav/chain", 12, "/dav/end");
  auto loop = fs_->OpenRange(ctx_, "/chain/0", 0);
  ASSERT_FALSE(loop.has_value());
  EXPECT_NE(loop.error().Message().find("webdav: stopped after 10 redirects"), std::string::npos)
      << loop.error().Message();
}

// Closing twice succeeds both times. After that, calls fail with the closed kind and not with a
// transport error.
TEST_F(WebdavFixtureTest, ClosedDriver) {
  EXPECT_TRUE(fs_->Close().has_value());
  EXPECT_TRUE(fs_->Close().has_value());
  for (const auto& e : {fs_->Ping(ctx_).error(), fs_->Stat(ctx_, "/").error(), fs_->ReadDir(ctx_, "/").error(),
                        fs_->OpenRange(ctx_, "/a", 0).error()}) {
    EXPECT_EQ(e.Message(), "use of closed network connection");
    EXPECT_TRUE(e.Is(vesk::ErrorCode::kClosed));
  }
  // Shows that the closed flag is looked at before anything is sent.
  EXPECT_EQ(server_->RequestCount(), 0u);
}

// rclone as the real server, over HTTP and HTTPS.
class RcloneTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs once for the suite, so the tests share this folder and must not change it. The file names
  // hold a blank, "#" and "%", which all need escaping in a URL. Each temporary ofstream is closed
  // at the end of its statement, so the bytes are on disk before a server starts.
  static void SetUpTestSuite() {
    data_ = new vesk::testing::TempDir("dav-data");
    fs::create_directories(data_->path() + "/Films/Sub");
    std::ofstream(data_->path() + "/Films/a b.mkv") << std::string(5000, 'q');
    std::ofstream(data_->path() + "/Films/#odd%.srt") << "sub";
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    vesk::testing::WebdavLauncher::Options o;
    o.tls = GetParam();
    dav_ = vesk::testing::WebdavLauncher::Start(data_->path(), o);
    // Skipping in SetUp keeps the test body from running, which is why the tests can use dav_
    // without a check.
    if (!dav_) GTEST_SKIP() << "rclone unavailable";
  }
  // Takes the password so that a test can also try a wrong one. The launcher's CA file is passed
  // along for the HTTPS runs, whose certificate the system's CAs need not know.
  std::shared_ptr<FS> Open(const std::string& password) {
    return *NewFS(dav_->Url(), dav_->options().user, password, dav_->CaFile());
  }
  static inline vesk::testing::TempDir* data_ = nullptr;
  std::unique_ptr<vesk::testing::WebdavLauncher> dav_;
  vesk::Context ctx_;
};

TEST_P(RcloneTest, BrowsesAndStreams) {
  auto f = Open(dav_->options().password);
  ASSERT_TRUE(f->Ping(ctx_).has_value()) << f->Ping(ctx_).error().Message();
  auto list = f->ReadDir(ctx_, "/Films");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  // Looked up by path, as the order in which a server lists a folder is not fixed. The count of
  // three also shows that /Films itself is left out.
  std::map<std::string, Entry> by_path;
  for (const auto& e : *list) by_path[e.Path] = e;
  ASSERT_EQ(by_path.size(), 3u);
  EXPECT_TRUE(by_path.at("/Films/Sub").IsDir);
  EXPECT_EQ(by_path.at("/Films/a b.mkv").Size, 5000);
  EXPECT_TRUE(by_path.at("/Films/a b.mkv").ModTime.has_value());
  EXPECT_EQ(by_path.at("/Films/#odd%.srt").Size, 3);

  auto st = f->Stat(ctx_, "/Films/#odd%.srt");
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(st->Size, 3);
  auto missing = f->Stat(ctx_, "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Message();

  auto r = f->OpenRange(ctx_, "/Films/a b.mkv", 1000);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // The size is that of the whole file, while the stream gives only the 4000 bytes from the offset
  // on.
  EXPECT_EQ(r->Size, 5000);
  EXPECT_EQ(ReadAll(*r->Stream).size(), 4000u);

  auto denied = Open("wrong")->Ping(ctx_);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().Message(), "webdav authentication failed (HTTP 401)");
}

// Bool() yields false and true, which SetUp turns into a run over HTTP and one over HTTPS.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, RcloneTest, ::testing::Bool());

}  // namespace
}  // namespace orvan::webdav
