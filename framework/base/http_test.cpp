/*
 * Checks header lookup, replacement and deletion across differing name case, and the status text
 * built from code and reason.
 */
#include "framework/base/http.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Headers, NamesIgnoreCaseAndKeepOrder) {
  Headers h{{"Set-Cookie", "a=1"}, {"Accept", "x"}, {"set-cookie", "b=2"}};
  EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_TRUE(h.Has("accept"));
  EXPECT_EQ(h.Get("Missing"), "");

  // Set replaces every field of the name in the place of the first.
  h.Set("SET-cookie", "c=3");
  // The b=2 field goes too, though it stood after Accept.
  EXPECT_EQ(h, (Headers{{"SET-cookie", "c=3"}, {"Accept", "x"}}));
  h.Set("X-New", "n");
  EXPECT_EQ(h.Fields().back(), (Headers::Field{"X-New", "n"}));

  h.Add("accept", "y");
  // Counts the initial Accept and the accept just added.
  EXPECT_EQ(h.Del("ACCEPT"), 2u);
  EXPECT_EQ(h.Del("ACCEPT"), 0u);
  EXPECT_EQ(h, (Headers{{"SET-cookie", "c=3"}, {"X-New", "n"}}));
}

TEST(HttpResponse, StatusLine) {
  struct Case {
    int status;
    const char* reason;
    const char* want;
  };
  // With an empty reason, 599 must come out without a trailing space; "Fine" must be kept rather
  // than replaced by the standard "OK".
  constexpr Case kCases[] = {{404, "Not Found", "404 Not Found"}, {599, "", "599"}, {200, "Fine", "200 Fine"}};
  for (const auto& c : kCases) {
    HttpResponse r;
    r.status = c.status;
    r.reason = c.reason;
    EXPECT_EQ(r.StatusLine(), c.want);
  }
}

}  // namespace
}  // namespace vesk
