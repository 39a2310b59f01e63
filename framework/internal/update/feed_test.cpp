/*
 * Runs the feed resolvers against an in-memory release host, so no test touches the network. Host
 * serves its releases as JSON list pages through a FetchFunc, logs each requested URL and counts
 * the closed bodies; the tests then check the resolved address together with how many pages were
 * asked for. FeedTest points the process-wide feed origins at test addresses first, since the
 * resolvers compare a feed URL with the web origin and build list URLs from the API origin.
 */
#include "framework/internal/update/feed.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

namespace vesk::update {
namespace {

// Serves a fixed string as a response body. The close counter belongs to the Host, which must
// therefore outlive the body.
class StringBody : public Body {
 public:
  StringBody(std::string data, int* closed) : data_(std::move(data)), closed_(closed) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // Once the data is used up this is 0, which a reader takes as the end of the stream.
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }
  Status Close() override {
    ++*closed_;
    return Ok();
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  int* closed_;
};

constexpr const char* kWeb = "https://web.test";
constexpr const char* kApi = "https://api.test";

// A release host that answers the list pages of one repository.
struct Host {
  std::vector<nlohmann::json> releases;  // newest first
  std::vector<std::string> requests;
  int closed = 0;
  // An entry here wins over the generated page for the same URL, which lets a test serve malformed
  // lists.
  std::map<std::string, std::string> raw;  // fixed bodies by URL

  // The returned function holds a pointer to this Host, so it must not be called after the Host is
  // gone.
  FetchFunc Fetch() {
    return [this](const Context&, const std::string& url) -> Result<std::unique_ptr<Body>> {
      requests.push_back(url);
      if (auto it = raw.find(url); it != raw.end()) return std::make_unique<StringBody>(it->second, &closed);
      // The leading "&" keeps the search from stopping at "per_page=". The 6 below is the length
      // of "&page=".
      size_t at = url.rfind("&page=");
      int page = std::stoi(url.substr(at + 6));
      nlohmann::json list = nlohmann::json::array();
      // Page 1 covers indexes 0 to 99 and page 2 covers 100 to 199. A page past the last release
      // is an empty array, not an error.
      for (size_t i = static_cast<size_t>(page - 1) * 100; i < releases.size() && i < static_cast<size_t>(page) * 100; ++i)
        list.push_back(releases[i]);
      return std::make_unique<StringBody>(list.dump(), &closed);
    };
  }
  void Add(const std::string& tag, bool prerelease = false, bool draft = false) {
    releases.push_back({{"tag_name", tag}, {"prerelease", prerelease}, {"draft", draft}, {"name", "x"}});
  }
};

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFeedOrigins({kWeb, kApi}); }
  // An empty initialiser brings back the default origins, so the test addresses do not leak into
  // other tests of the same process.
  void TearDown() override { SetFeedOrigins({}); }
  Context ctx_;
};

const std::string kTagged = std::string(kWeb) + "/o/r/releases/download/v{version}/update-windows-amd64.json";
const std::string kLatest = std::string(kWeb) + "/o/r/releases/latest/download/update-windows-amd64.json";

// The list is newest first with a prerelease on top: the stable feed must pass over it to v1.9.0,
// while the prerelease feed takes v2.0.0-beta.1.
TEST_F(FeedTest, StableAndPrereleaseFeeds) {
  Host host;
  host.Add("v2.0.0-beta.1", true);
  host.Add("v1.9.0");
  host.Add("v1.8.0");
  auto stable = ResolveFeed(ctx_, kTagged, host.Fetch());
  ASSERT_TRUE(stable) << stable.error().Message();
  EXPECT_EQ(*stable, std::string(kWeb) + "/o/r/releases/download/v1.9.0/update-windows-amd64.json");
  // A match on the first page ends the search, so exactly one page is requested and its body is
  // closed once.
  EXPECT_EQ(host.requests, std::vector<std::string>{std::string(kApi) + "/repos/o/r/releases?per_page=100&page=1"});
  EXPECT_EQ(host.closed, 1);

  auto pre = ResolvePrereleaseFeed(ctx_, kTagged, host.Fetch());
  ASSERT_TRUE(pre) << pre.error().Message();
  EXPECT_EQ(*pre, std::string(kWeb) + "/o/r/releases/download/v2.0.0-beta.1/update-windows-amd64.json");

  // The latest-release address has no placeholder, yet the prerelease feed still turns it into the
  // address of a concrete tag.
  auto latest = ResolvePrereleaseFeed(ctx_, kLatest, host.Fetch());
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, std::string(kWeb) + "/o/r/releases/download/v2.0.0-beta.1/update-windows-amd64.json");
  // Without a placeholder the stable feed makes no request.
  size_t before = host.requests.size();
  EXPECT_EQ(ResolveFeed(ctx_, kLatest, host.Fetch()).value_or(""), kLatest);
  // An address that is no GitHub feed also passes through the prerelease feed unchanged and
  // without a request.
  EXPECT_EQ(ResolvePrereleaseFeed(ctx_, "https://elsewhere/m.json", host.Fetch()).value_or(""),
            "https://elsewhere/m.json");
  EXPECT_EQ(host.requests.size(), before);
}

// Counts the requested pages to pin down when the search ends. The stable feed may stop at its
// first match, while the prerelease feed reads on through prerelease matches, as a later entry
// could be higher, until a page holds a stable one.
TEST_F(FeedTest, PagingAndStopRules) {
  struct Case {
    const char* what;
    int prereleases_first;  // prerelease matches before the stable one
    int total;              // releases in all (the rest do not match)
    bool stable_feed;
    size_t want_pages;
    bool found;
  };
  // The filler tag "vNext" carries the prefix but no version, so it must not count as a match.
  // With 1,000 of them the search ends after 10 pages without asking for an eleventh. In the last
  // two cases 150 prereleases fill page 1 and half of page 2, v1.0.0 sits at index 150, and page 3
  // is never requested.
  constexpr Case kCases[] = {
      {"1,000 without a match", 0, 1000, true, 10, false},
      {"150 without a match", 0, 150, true, 2, false},
      {"prerelease feed, 1,000 without a match", 0, 1000, false, 10, false},
      {"prerelease feed stops at a page with a stable match", 150, 300, false, 2, true},
      {"stable feed stops at the first match", 150, 300, true, 2, true},
  };
  for (const auto& c : kCases) {
    Host host;
    // Versions fall from v1.500.0-rc.1 to v1.351.0-rc.1, in keeping with a newest-first list.
    for (int i = 0; i < c.prereleases_first; ++i) host.Add(fmt::format("v1.{}.0-rc.1", 500 - i), true);
    if (c.found) host.Add("v1.0.0");
    while (static_cast<int>(host.releases.size()) < c.total) host.Add("vNext");
    auto got = c.stable_feed ? ResolveFeed(ctx_, kTagged, host.Fetch()) : ResolvePrereleaseFeed(ctx_, kTagged, host.Fetch());
    EXPECT_EQ(got.has_value(), c.found) << c.what;
    EXPECT_EQ(host.requests.size(), c.want_pages) << c.what;
    if (!c.found) {
      // The outer message names the repository and the tag prefix; the root error stays the bare
      // cause, so callers can recognise it.
      EXPECT_EQ(got.error().Message(), "no release is published in o/r tagged v") << c.what;
      EXPECT_EQ(got.error().Root().Message(), "no release is published") << c.what;
    }
  }
}

// With prefix "v", 1.10.0 beats 1.9.0 because the parts compare as numbers, not as text. With an
// empty prefix the "v" tags do not match at all, the draft 1.5.0 is skipped, and 1.1.0+b ties with
// 1.1.0 because build metadata does not affect the order.
TEST_F(FeedTest, TagMatchingAndOrder) {
  Host host;
  host.Add("vNext");
  host.Add("v1.2.0-rc.1", true);
  host.Add("1.5.0", false, /*draft=*/true);
  host.Add("v1.10.0", true);
  host.Add("1.1.0+b", true);
  host.Add("1.1.0", true);
  host.Add("v1.9.0");
  // Equal versions: the first seen is kept.
  EXPECT_EQ(internal::highestTagged(ctx_, host.Fetch(), "o/r", "v").value_or(""), "v1.10.0");
  EXPECT_EQ(internal::highestTagged(ctx_, host.Fetch(), "o/r", "").value_or(""), "1.1.0+b");
  EXPECT_EQ(internal::latestTagged(ctx_, host.Fetch(), "o/r", "v").value_or(""), "v1.9.0");
  EXPECT_FALSE(internal::latestTagged(ctx_, host.Fetch(), "o/r", ""));  // 1.5.0 is a draft, 1.1.0 a prerelease
}

// The prefix "app%2Fv%20" is unescaped to "app/v " before it is compared with tags. The chosen tag
// is escaped again, so its slash stays "%2F" and the tag remains one path segment.
TEST_F(FeedTest, PrefixesWithSlashesAndBlanksAreEscaped) {
  Host host;
  host.Add("app/v 1.0");
  const std::string url = std::string(kWeb) + "/o/r/releases/download/app%2Fv%20{version}/my%20asset.json";
  auto stable = ResolveFeed(ctx_, url, host.Fetch());
  ASSERT_TRUE(stable) << stable.error().Message();
  EXPECT_EQ(*stable, std::string(kWeb) + "/o/r/releases/download/app%2Fv%201.0/my%20asset.json");
  auto pre = ResolvePrereleaseFeed(ctx_, url, host.Fetch());
  ASSERT_TRUE(pre);
  EXPECT_EQ(*pre, std::string(kWeb) + "/o/r/releases/download/app%2Fv%201.0/my%20asset.json");
}

TEST_F(FeedTest, UrlForms) {
  Host host;
  host.Add("v1.0.0");
  struct Case {
    std::string url;
    std::string want_stable;  // error text, or "" when it resolves
    std::string want_pre;
  };
  const std::string w = kWeb;
  // The refused forms are an address with no asset after the tag, a foreign host, a path that
  // differs only in case, and a broken percent escape.
  const Case kCases[] = {
      {w + "/o/r/releases/download/v{version}/a/b.json", "", ""},  // the asset may hold "/"
      {w + "/o/r/releases/download/{version}", w + "/o/r/releases/download/{version} is not a feed of GitHub releases",
       w + "/o/r/releases/download/{version} is not a feed of GitHub releases"},
      {"https://other.test/o/r/releases/download/v{version}/a",
       "https://other.test/o/r/releases/download/v{version}/a is not a feed of GitHub releases",
       "https://other.test/o/r/releases/download/v{version}/a is not a feed of GitHub releases"},
      {w + "/o/r/Releases/download/v{version}/a", w + "/o/r/Releases/download/v{version}/a is not a feed of GitHub releases",
       w + "/o/r/Releases/download/v{version}/a is not a feed of GitHub releases"},
      {w + "/o/r/releases/download/%zz{version}/a",
       w + "/o/r/releases/download/%zz{version}/a is not a feed of GitHub releases: ",
       w + "/o/r/releases/download/%zz{version}/a is not a feed of GitHub releases"},
  };
  for (const auto& c : kCases) {
    auto s = ResolveFeed(ctx_, c.url, host.Fetch());
    auto p = ResolvePrereleaseFeed(ctx_, c.url, host.Fetch());
    if (c.want_stable.empty()) {
      EXPECT_TRUE(s) << c.url;
    } else {
      ASSERT_FALSE(s) << c.url;
      // Only the start is compared, because the stable feed adds the reason for a bad escape after
      // the colon. The prerelease feed adds none, so its text is compared whole.
      EXPECT_TRUE(s.error().Message().starts_with(c.want_stable)) << s.error().Message();
    }
    if (c.want_pre.empty()) {
      EXPECT_TRUE(p) << c.url;
    } else {
      ASSERT_FALSE(p) << c.url;
      EXPECT_EQ(p.error().Message(), c.want_pre);
    }
  }
}

TEST_F(FeedTest, BadReleaseLists) {
  const std::string page1 = std::string(kApi) + "/repos/o/r/releases?per_page=100&page=1";
  // The million open brackets must end in an error rather than exhaust the stack. The last body
  // would be a valid empty list, but its closing bracket lies beyond the 67108864 bytes that are
  // read.
  const std::string kBodies[] = {
      "not json",
      "{}",
      R"([{"tag_name":5}])",
      R"([{"tag_name":"v1.0.0","draft":"no"}])",
      "[1]",
      std::string(1000000, '['),
      "[" + std::string(67108864, ' ') + "]",  // cut at the limit
  };
  for (const auto& body : kBodies) {
    Host host;
    host.raw[page1] = body;
    auto got = ResolveFeed(ctx_, kTagged, host.Fetch());
    // Shows just the first 40 characters, as some bodies are megabytes long.
    ASSERT_FALSE(got) << body.substr(0, 40);
    EXPECT_TRUE(got.error().Message().starts_with("reading the releases of " + page1 + ": json: "))
        << got.error().Message();
    // The body must be closed even when decoding fails.
    EXPECT_EQ(host.closed, 1);
  }
  // Members matched by exact name only; a "Tag_Name" is ignored.
  auto rel = internal::DecodeReleases(R"([{"Tag_Name":"v1","tag_name":"v2","extra":{"a":[1]}}])");
  ASSERT_TRUE(rel);
  EXPECT_EQ((*rel)[0].TagName, "v2");

  FetchFunc failing = [](const Context&, const std::string&) -> Result<std::unique_ptr<Body>> {
    return Failf("GET x: 404 Not Found");
  };
  auto got = ResolveFeed(ctx_, kTagged, failing);
  ASSERT_FALSE(got);
  // A fetch error comes back as it is, without the "reading the releases of" prefix that decoding
  // errors get.
  EXPECT_EQ(got.error().Message(), "GET x: 404 Not Found");
}

}  // namespace
}  // namespace vesk::update
