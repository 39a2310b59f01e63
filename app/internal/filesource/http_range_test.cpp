/*
 * Pins the range parser, the content types and the date strings with fixed inputs and exact
 * results. The functions keep no state, so each row stands alone and can be added or moved freely.
 * A range row compares all four fields at once, which keeps "whole file", "partial" and "not
 * satisfiable" apart even where the positions agree.
 */
#include "app/internal/filesource/http_range.h"

#include <gtest/gtest.h>

namespace orvan::filesource::internal {
namespace {

TEST(parseSingleRange, Table) {
  struct Case {
    const char* header;
    int64_t size;
    ByteRange want;
  };
  // Three results are easy to confuse: {0, 999, false, true} is a header that was ignored, {0, 0,
  // false, false} a refused range, and {0, 0, false, true} a file without bytes. The 20-digit
  // numbers overflow and are refused in each place, while 9223372036854775807 still fits int64_t
  // and is cut to 999.
  const Case kCases[] = {
      {"", 1000, {0, 999, false, true}},
      {"  ", 1000, {0, 999, false, true}},
      {"bytes=0-", 1000, {0, 999, true, true}},
      {"bytes=500-2000", 1000, {500, 999, true, true}},
      {"bytes=-300", 1000, {700, 999, true, true}},
      {"bytes=-5000", 1000, {0, 999, true, true}},
      {"bytes=0-99,200-299", 1000, {0, 99, true, true}},
      {"BYTES=0-9", 1000, {0, 9, true, true}},
      {"bytes= 10 - 19 ", 1000, {10, 19, true, true}},
      {"items=0-10", 1000, {0, 999, false, true}},
      {"bytes=5-5", 1000, {5, 5, true, true}},
      {"bytes=1000-", 1000, {0, 0, false, false}},
      {"bytes=-0", 1000, {0, 0, false, false}},
      {"bytes=5-3", 1000, {0, 0, false, false}},
      {"bytes=abc", 1000, {0, 0, false, false}},
      {"bytes=", 1000, {0, 0, false, false}},
      {"bytes=-", 1000, {0, 0, false, false}},
      {"bytes=+5-9", 1000, {0, 0, false, false}},
      {"bytes=-5-9", 1000, {0, 0, false, false}},
      {"bytes=5--9", 1000, {0, 0, false, false}},
      {"bytes=99999999999999999999-", 1000, {0, 0, false, false}},
      {"bytes=0-99999999999999999999", 1000, {0, 0, false, false}},
      {"bytes=-99999999999999999999", 1000, {0, 0, false, false}},
      {"bytes=0-9223372036854775807", 1000, {0, 999, true, true}},
      {",bytes=0-1", 1000, {0, 999, false, true}},
      {"bytes=,0-5", 1000, {0, 0, false, false}},
      {"bytes=0-5", 0, {0, 0, false, true}},
      {"", 0, {0, 0, false, true}},
      {"bytes=0-5", -1, {0, 0, false, true}},
  };
  for (const auto& c : kCases) EXPECT_EQ(parseSingleRange(c.header, c.size), c.want) << c.header << " " << c.size;
}

TEST(contentTypeForPath, Table) {
  struct Case {
    const char* path;
    const char* want;
  };
  // "/a.b/file" has its dot in the folder name, which must not count as an extension.
  constexpr Case kCases[] = {
      {"/movie.MKV", "video/x-matroska"}, {"/a.m4v", "video/mp4"},       {"/a.m2ts", "video/mp2t"},
      {"/a.srt", "text/plain; charset=utf-8"}, {"/a.ssa", "text/x-ssa; charset=utf-8"},
      {"/a.vtt", "text/vtt; charset=utf-8"}, {"/a.jpeg", "image/jpeg"}, {"/a.webp", "image/webp"},
      {"/a.b/file", "application/octet-stream"}, {"/a.unknownext", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& c : kCases) EXPECT_EQ(contentTypeForPath(c.path), c.want) << c.path;
}

TEST(HttpDate, Formats) {
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is a leap year although 100 divides it, because 400 does too.
  EXPECT_EQ(HttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(HttpDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
  EXPECT_EQ(Rfc3339Utc(784111777), "1994-11-06T08:49:37Z");
  EXPECT_EQ(Rfc3339Utc(4102444799), "2099-12-31T23:59:59Z");
  // Before 1970 and on a leap day, where a day count rounded toward zero or
  // a wrong leap rule shows.
  EXPECT_EQ(Rfc3339Utc(-1), "1969-12-31T23:59:59Z");
  // Exactly one day back: a rounding that takes an extra day off each negative number would give
  // 30 December.
  EXPECT_EQ(Rfc3339Utc(-86400), "1969-12-31T00:00:00Z");
  EXPECT_EQ(Rfc3339Utc(951782400), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace orvan::filesource::internal
