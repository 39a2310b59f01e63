#include "framework/base/http_parse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vesk::internal {
namespace {

TEST(ParseContentLength, Table) {
  struct Case {
    const char* in;
    int64_t want;
  };
  constexpr Case kCases[] = {
      {"0", 0}, {"1234", 1234}, {"", -1}, {"+5", -1}, {"-5", -1}, {" 5", -1}, {"5 ", -1}, {"5x", -1},
      {"72057594037927936", int64_t{1} << 56}, {"72057594037927937", -1}, {"99999999999999999999999", -1},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseContentLength(c.in), c.want) << c.in;
}

TEST(ResponseHead, StatusLines) {
  struct Case {
    const char* line;
    int status;  // -1: malformed
    const char* reason;
  };
  constexpr Case kCases[] = {
      {"HTTP/1.1 200 OK\r\n", 200, "OK"},
      {"HTTP/1.1 404 Not Found", 404, "Not Found"},
      {"HTTP/2 204", 204, "No Content"},
      {"HTTP/1.1 203\tNon-Authoritative Information", 203, "Non-Authoritative Information"},
      {"HTTP/1.1 2000 OK", -1, ""},
      {"HTTP/1.1 20 OK", -1, ""},
      {"HTTP/1.1 +20 OK", -1, ""},
      {"HTTP/2 99999999999999999999 OK", -1, ""},
  };
  for (const auto& c : kCases) {
    ResponseHead head;
    head.Line(c.line);
    if (c.status < 0) {
      EXPECT_TRUE(head.bad_status_line()) << c.line;
      continue;
    }
    EXPECT_FALSE(head.bad_status_line()) << c.line;
    EXPECT_EQ(head.status(), c.status) << c.line;
    EXPECT_EQ(head.reason(), c.reason) << c.line;
  }
}

TEST(ResponseHead, InterimHeadsFoldingAndTrailers) {
  ResponseHead head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                           "Title:  first\r\n", "\t second \r\n", "no colon here\r\n", "Set-Cookie: a=1\r\n",
                           "\r\n", "Trailer: ignored\r\n"}) {
    head.Line(line);
  }
  EXPECT_TRUE(head.done());
  EXPECT_EQ(head.status(), 200);
  EXPECT_FALSE(head.headers().Has("X-Early"));
  EXPECT_EQ(head.headers().Get("Title"), "first second");
  EXPECT_EQ(head.headers().Get("Set-Cookie"), "a=1");
  EXPECT_FALSE(head.headers().Has("Trailer"));

  // A folded line with nothing to continue is read as a field of its own.
  ResponseHead folded_first;
  folded_first.Line("HTTP/1.1 200 OK\r\n");
  folded_first.Line(" folded: x\r\n");
  folded_first.Line("\r\n");
  EXPECT_TRUE(folded_first.done());
  EXPECT_EQ(folded_first.headers().Get("folded"), "x");
}

// libcurl frames the body by names written right up to their colon; a length
// or coding it ignored must not reach the caller as the body's.
TEST(ResponseHead, SpaceBeforeTheColonMakesNoField) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;  // nullptr: no field
  };
  constexpr Case kCases[] = {
      {"Content-Length: 3\r\n", "Content-Length", "3"},
      {"Content-Length:\t3 \r\n", "Content-Length", "3"},
      {"Content-Length : 3\r\n", "Content-Length", nullptr},
      {"Transfer-Encoding\t: chunked\r\n", "Transfer-Encoding", nullptr},
  };
  for (const auto& c : kCases) {
    ResponseHead head;
    head.Line("HTTP/1.1 200 OK\r\n");
    head.Line(c.line);
    head.Line("\r\n");
    ASSERT_TRUE(head.done()) << c.line;
    if (c.value == nullptr) {
      EXPECT_TRUE(head.headers().empty()) << c.line;
    } else {
      EXPECT_EQ(head.headers().Get(c.name), c.value) << c.line;
    }
  }
}

// libcurl lets about 300 KB of head through; as short folded lines after many
// fields, that once took seconds of copying inside one callback, where neither
// a time limit nor a cancelled context can stop it. Folded lines now extend the
// last field in place; this checks what that leaves behind.
TEST(ResponseHead, ManyFoldedLinesExtendTheLastField) {
  ResponseHead head;
  head.Line("HTTP/1.1 200 OK\r\n");
  for (int i = 0; i < 2000; ++i) head.Line(fmt::format("X-{}: v\r\n", i));
  head.Line("Title: a\r\n");
  for (int i = 0; i < 60000; ++i) head.Line(" b\r\n");
  head.Line("\r\n");
  ASSERT_TRUE(head.done());
  EXPECT_EQ(head.headers().size(), 2001u);
  const std::string title = head.headers().Get("Title");
  EXPECT_EQ(title.size(), 1 + 60000 * 2u);
  EXPECT_TRUE(title.starts_with("a b b")) << title.substr(0, 10);
}

}  // namespace
}  // namespace vesk::internal
