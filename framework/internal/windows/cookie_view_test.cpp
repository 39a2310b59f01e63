/*
 * Checks the cookie rules as plain functions, with no runtime or window. Tables drive the close
 * check, the drop rule and the cookie conversions, and a list of awkward names drives the profile
 * naming. Converted cookies are also passed back through the reverse functions, so both directions
 * have to agree.
 */
#include "framework/internal/windows/cookie_view.h"

#include <chrono>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(CookieView, CloseCheck) {
  using step = cookieViewStep;
  // The state values follow the field order: hasView, unfinished, pageServes, storeOpen, checked,
  // next, lossless. Reordering the struct's fields would change what these rows mean.
  const struct {
    const char* name;
    cookieViewState s;
    step want;
  } kCases[] = {
      {"no view", {false, false, false, true, 3, 3, true}, step::kNothing},
      {"requests open", {true, true, false, true, 3, 3, true}, step::kNothing},
      {"a page serves the store", {true, false, true, true, 1, 3, false}, step::kClose},
      {"store closed", {true, false, false, false, 1, 3, false}, step::kClose},
      {"unseen requests", {true, false, false, true, 2, 3, true}, step::kRetryLater},
      {"seen, may lose data", {true, false, false, true, 3, 3, false}, step::kKeep},
      {"seen, lossless", {true, false, false, true, 3, 3, true}, step::kClose},
  };
  for (const auto& c : kCases) EXPECT_EQ(cookieViewCheck(c.s), c.want) << c.name;
}

// The first row is the one droppable state. The others each change a single flag from it, so each
// condition is shown to block on its own.
TEST(CookieView, ClosedStoreKeptUntilViewAndRequestsAreGone) {
  const struct {
    bool closed, view, creating, unfinished, want;
  } kCases[] = {
      {true, false, false, false, true},  {false, false, false, false, false}, {true, true, false, false, false},
      {true, false, true, false, false},  {true, false, false, true, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(storeDroppable(c.closed, c.view, c.creating, c.unfinished), c.want)
        << c.closed << c.view << c.creating << c.unfinished;
  }
}

// Restates the runtime's profile rules separately from sessionProfile, so an error in its
// character list is not repeated here. The set is wider than what sessionProfile keeps: a dot or
// blank is accepted inside a name, but not at its end.
bool allowedProfile(const std::string& p) {
  if (p.empty() || p.size() > 64 || p.back() == '.' || p.back() == ' ') return false;
  for (unsigned char c : p) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("#@$()+-_~. ").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Names reach a folder name in the runtime: path steps, separators, device
// names and names that differ only in case must each get a profile of their own.
TEST(CookieView, SessionProfilesAreSafeAndDistinct) {
  const std::string kNames[] = {"work", "Work", "w/rk",  "w\\rk", "..",         "../../evil",         "CON",
                                "name.", "name ", "", "é", "x:y", "a\"b<c>|?*", std::string(300, 'a')};
  // insert reports false for a profile already present, so one set compares each name with all
  // earlier ones.
  std::set<std::string> seen;
  for (const std::string& n : kNames) {
    const std::string p = sessionProfile(n, false, 0);
    EXPECT_TRUE(allowedProfile(p)) << n << " -> " << p;
    EXPECT_EQ(p.find(".."), std::string::npos) << n;
    EXPECT_TRUE(seen.insert(p).second) << n << " shares " << p;
    // The number may affect ephemeral profiles only. If it leaked into a named one, a session
    // would lose its stored data when the number changed.
    EXPECT_EQ(p, sessionProfile(n, false, 7)) << "a named profile must not change between runs: " << n;
  }
  EXPECT_EQ(sessionProfile("work", true, 3), "ephemeral-3");
  // Two ephemeral stores with the same name still need separate profiles, so the number alone has
  // to tell them apart.
  EXPECT_NE(sessionProfile("", true, 3), sessionProfile("", true, 4));
}

TEST(CookieView, RuntimeCookiesBecomePlatformCookies) {
  using std::chrono::system_clock;
  const struct {
    const char* name;
    double expires;
    int32_t same_site;
    bool session;
    int64_t seconds;
    const char* same;
  } kCases[] = {
      {"dated", 1700000000.5, 2, false, 1700000000, "Strict"},
      {"session", -1, 0, true, 0, "None"},
      {"zero", 0, 1, true, 0, "Lax"},
      {"not a number", std::nan(""), 7, true, 0, "Lax"},
      {"infinite", INFINITY, -3, true, 0, "Lax"},
      // Past year 9999 the clock would overflow.
      {"far future", 1e300, 1, true, 0, "Lax"},
  };
  for (const auto& c : kCases) {
    const platform::Cookie k = cookieOf("n", "v", ".example.com", "/", c.expires, true, false, c.same_site);
    EXPECT_EQ(k.SameSite, c.same) << c.name;
    EXPECT_EQ(k.Expires == system_clock::time_point{}, c.session) << c.name;
    if (!c.session) {
      // duration_cast truncates, so 1700000000.5 is expected as 1700000000; the half second is
      // covered by the tolerance comparison that follows.
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(k.Expires.time_since_epoch()).count(), c.seconds)
          << c.name;
      EXPECT_NEAR(expiresValue(k), c.expires, 1e-3) << c.name;
    } else {
      EXPECT_EQ(expiresValue(k), -1) << c.name;
    }
    // Inputs 7 and -3 were stored as "Lax" and therefore come back as 1, while 0, 1 and 2 survive
    // the round trip unchanged.
    EXPECT_EQ(sameSiteValue(k.SameSite), c.same_site >= 0 && c.same_site <= 2 ? c.same_site : 1) << c.name;
  }
  // A year the clock cannot hold (after 2262) stays a lasting cookie, ending
  // at the clock's last instant.
  const platform::Cookie y3000 = cookieOf("n", "v", ".example.com", "/", 32503680000.0, true, false, 1);
  // 9223286400 lies just below the roughly 9223372036 seconds that a signed 64-bit nanosecond
  // count can hold, so it must convert exactly. The year 3000 value lies beyond that and must
  // still compare later.
  const platform::Cookie y2262 = cookieOf("n", "v", ".example.com", "/", 9223286400.0, true, false, 1);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(y2262.Expires.time_since_epoch()).count(), 9223286400);
  EXPECT_GT(y3000.Expires, y2262.Expires);
  EXPECT_GT(expiresValue(y3000), 9.2e9);
}

}  // namespace
}  // namespace vesk::windows
