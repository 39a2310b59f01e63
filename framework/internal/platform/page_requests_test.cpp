/*
 * Checks the header rules by table: spellings against their canonical form, and header pairs,
 * stored through addHeader, against the download verdict.
 */
#include "framework/internal/platform/page_requests.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(CanonicalHeaderName, Table) {
  struct Case { const char* in; const char* want; };
  // A leading digit uses up the first-letter place, so the a of "1abc" stays lower case; in "a--b"
  // the second hyphen still asks for a capital.
  constexpr Case kCases[] = {
      {"content-type", "Content-Type"}, {"CONTENT-LENGTH", "Content-Length"}, {"x-vesk-ID", "X-Vesk-Id"},
      {"range", "Range"},               {"-x", "-X"},                         {"a--b", "A--B"},
      {"", ""},                         {"1abc", "1abc"},
  };
  for (const auto& c : kCases) EXPECT_EQ(canonicalHeaderName(c.in), c.want) << c.in;
  // Both spellings must land under one key, with their values in the order added.
  HeaderMap h;
  addHeader(h, "accept", "a");
  addHeader(h, "ACCEPT", "b");
  EXPECT_EQ(h["Accept"], (std::vector<std::string>{"a", "b"}));
}

TEST(IsDownload, Table) {
  struct Case { const char* disposition; const char* type; bool want; };
  constexpr Case kCases[] = {
      {"attachment; filename=a.pdf", "", true},
      {"  ATTACHMENT", "", true},
      {"inline", "text/html", false},
      {"", "application/octet-stream", true},
      {"", "application/octet-stream; x=1", true},
      {"", "Application/Octet-Stream", false},
      {"", " application/octet-stream", false},
      {"", "text/html", false},
      {nullptr, nullptr, false},
  };
  for (const auto& c : kCases) {
    HeaderMap h;
    // A null leaves the header out of the map, which isDownload must take as no match.
    if (c.disposition) addHeader(h, "content-disposition", c.disposition);
    if (c.type) addHeader(h, "content-type", c.type);
    EXPECT_EQ(isDownload(h), c.want) << (c.disposition ? c.disposition : "-") << " | " << (c.type ? c.type : "-");
  }
}

}  // namespace
}  // namespace vesk::platform
