#include "framework/internal/windows/page_logic.h"

#include <gtest/gtest.h>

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
  f.posted({});
  EXPECT_EQ(f.take(), (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"}));
  EXPECT_TRUE(f.take().empty());
  f.posted({"C:\\c.txt"});
  f.posted({"C:\\d.txt"});
  EXPECT_EQ(f.take(), std::vector<std::string>{"C:\\d.txt"});
}

}  // namespace
}  // namespace vesk::windows
