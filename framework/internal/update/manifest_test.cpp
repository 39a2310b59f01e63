/*
 * Checks the two halves of the manifest reader: strict rules for the fields that drive an update,
 * and lenient ones for the changelog, whose faults must not block it. The later tests build
 * manifests directly with Offer and check which changelog entries NotesSince picks, how it orders
 * them and when it falls back to the plain notes.
 */
#include "framework/internal/update/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::update {
namespace {

// The changelog entry spells its names "Version" and "NOTES" on purpose: entries match names in
// any case, while the other members need the exact spelling.
TEST(ParseManifest, ReadsEveryMember) {
  auto m = ParseManifest(R"({"version":"1.3.0","notes":"N","changelog":[{"Version":"1.2.0","NOTES":"x"}],
    "date":"2026-01-02T03:04:05Z","url":"https://h/a.tar.gz","size":123,"signature":"s","signature2":"s2",
    "signatures":[{"algorithm":"pq","signature":"q"}],
    "deltas":[{"from":"1.2.0","url":"https://h/d","size":9,"signature":"ds","signature2":"ds2",
               "signatures":[{"algorithm":"pq","signature":"dq"}]}],
    "previous":[{"version":"1.2.0","url":"https://h/p","size":7,"signature":"ps","signature2":"ps2"}],
    "unknown":{"a":[1,2]}})");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Version, "1.3.0");
  EXPECT_EQ(m->Notes, "N");
  ASSERT_EQ(m->Changelog.size(), 1u);
  EXPECT_EQ(m->Changelog[0], (ReleaseNote{"1.2.0", "x"}));
  EXPECT_EQ(m->Date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(m->URL, "https://h/a.tar.gz");
  EXPECT_EQ(m->Size, 123);
  EXPECT_EQ(m->Signature2, "s2");
  ASSERT_EQ(m->Signatures.size(), 1u);
  EXPECT_EQ(m->Signatures[0].Algorithm, "pq");
  ASSERT_EQ(m->Deltas.size(), 1u);
  EXPECT_EQ(m->Deltas[0].From, "1.2.0");
  EXPECT_EQ(m->Deltas[0].Size, 9);
  EXPECT_EQ(m->Deltas[0].Signatures[0].Signature, "dq");
  ASSERT_EQ(m->Previous.size(), 1u);
  EXPECT_EQ(m->Previous[0].Signature2, "ps2");
}

// Repeated names are refused even inside an unknown member. 9223372036854775808 is one above the
// int64 maximum, and 1e3 and 1.0 are refused for their notation although their values are whole.
TEST(ParseManifest, StrictRulesRefuse) {
  // These are std::string rather than C strings so that the case with an embedded NUL keeps the
  // object after it; the parser must see that text and refuse it.
  const std::string kCases[] = {
      R"({"version":"1","version":"2"})",
      R"({"deltas":[{"from":"a","from":"b"}]})",
      R"({"unknown":{"x":1,"x":2}})",
      R"({"size":1e3})",
      R"({"size":1.0})",
      R"({"size":9223372036854775808})",
      R"({"size":"12"})",
      R"({"version":5})",
      R"({"deltas":{}})",
      R"({"deltas":[5]})",
      R"({"version":"1"} x)",
      R"({"version":"1"}{})",
      std::string(R"({"version":"1"})") + '\0' + R"({"version":"2"})",
      "{\"notes\":\"\xff\"}",
      "[]",
      "",
      std::string(R"({"version":"1")"),
  };
  for (const auto& c : kCases) EXPECT_FALSE(ParseManifest(c)) << c;
}

// Blanks around the object are allowed and null leaves a field at its default. A negative size
// parses too, so the sign is not checked at this stage.
TEST(ParseManifest, AcceptsEdges) {
  auto m = ParseManifest(" {\"Version\":\"x\",\"size\":-5,\"notes\":null} \n\t");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Version, "");  // names match exactly
  EXPECT_EQ(m->Size, -5);
  // This is the int64 maximum, the largest size that is accepted.
  EXPECT_TRUE(ParseManifest(R"({"size":9223372036854775807})"));
}

// One unreadable entry empties the whole list instead of being dropped alone, and the rest of the
// manifest is still read.
TEST(ParseManifest, ChangelogIsLenientAndNeverFatal) {
  const char* kCases[] = {
      R"({"version":"1.0","changelog":"text"})",
      R"({"version":"1.0","changelog":[1,2]})",
      R"({"version":"1.0","changelog":{"version":"1"}})",
      R"({"version":"1.0","changelog":[{"version":5,"notes":"x"}]})",
  };
  for (const char* c : kCases) {
    auto m = ParseManifest(c);
    ASSERT_TRUE(m) << c;
    EXPECT_TRUE(m->Changelog.empty()) << c;
    EXPECT_EQ(m->Version, "1.0");
  }
  // A repeated name is tolerated within the changelog, and the last value wins.
  auto m = ParseManifest(R"({"changelog":[{"version":"1","version":"2","notes":"n"}]})");
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_EQ(m->Changelog.size(), 1u);
  EXPECT_EQ(m->Changelog[0].Version, "2");
}

// A byte that is not UTF-8 in old release notes must not keep users from
// updating, while the same byte anywhere else still fails the manifest.
TEST(ParseManifest, InvalidUtf8IsAcceptedOnlyInTheChangelog) {
  struct Case {
    std::string text;
    bool ok;
    std::string notes;  // of the first changelog entry
  };
  // The second case puts a bracket, an escaped quote and a brace inside a string: the scan for the
  // end of the changelog value must step over them, or the bad bytes behind them would go
  // unmended. Each of those two bytes becomes its own U+FFFD. In the third case the mended name
  // matches no field and is ignored. The last case shows that a nested "changelog" gets no such
  // leniency.
  const Case kCases[] = {
      {"{\"version\":\"1.0\",\"changelog\":[{\"version\":\"0.9\",\"notes\":\"a\xff\"}]}", true, "a\xef\xbf\xbd"},
      {"{\"changelog\":[{\"version\":\"0.9\",\"notes\":\"] \\\" } \xc0\xaf\"}],\"version\":\"1.0\"}", true,
       "] \" } \xef\xbf\xbd\xef\xbf\xbd"},
      {"{\"version\":\"1.0\",\"changelog\":[{\"version\":\"0.9\",\"no\xfftes\":\"x\",\"notes\":\"n\"}]}", true, "n"},
      {"{\"changelog\":[],\"notes\":\"\xff\"}", false, ""},
      {"{\"notes\":\"\xff\",\"changelog\":[]}", false, ""},
      {"{\"changelog\":[],\"x\":{\"changelog\":\"\xff\"}}", false, ""},
  };
  for (const Case& c : kCases) {
    auto m = ParseManifest(c.text);
    ASSERT_EQ(bool(m), c.ok) << c.text << (m ? "" : ": " + m.error().Message());
    // Refused manifests have no entries to look at.
    if (!m || c.notes.empty()) continue;
    ASSERT_FALSE(m->Changelog.empty()) << c.text;
    EXPECT_EQ(m->Changelog[0].Notes, c.notes) << c.text;
  }
  ReleaseHistory h;
  // Read on its own, the history mends its entire input, not just parts of it.
  h.UnmarshalJSON("[{\"version\":\"1.1\",\"notes\":\"\xff\"}]");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Notes, "\xef\xbf\xbd");
}

// The unclosed text must fail without using up the stack. The closed one, 100,000 levels deep
// under an unknown member, is accepted, so depth by itself is no error.
TEST(ParseManifest, DeepNestingFailsWithoutCrashing) {
  std::string deep = R"({"x":)" + std::string(1000000, '[');
  EXPECT_FALSE(ParseManifest(deep));
  std::string closed = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(ParseManifest(closed));
}

TEST(ReleaseHistory, UnmarshalNeverFails) {
  ReleaseHistory h;
  h.UnmarshalJSON(R"([{"VERSION":"1.1","notes":"a"}])");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Version, "1.1");
  // The entry from the first call must be gone too: each call starts by clearing the list.
  h.UnmarshalJSON("not json");
  EXPECT_TRUE(h.empty());
}

// Builds a manifest with just the fields NotesSince reads. Entries are moved one by one because a
// plain vector does not convert to ReleaseHistory.
Manifest Offer(std::string version, std::string notes, std::vector<ReleaseNote> log) {
  Manifest m;
  m.Version = std::move(version);
  m.Notes = std::move(notes);
  for (auto& n : log) m.Changelog.push_back(std::move(n));
  return m;
}

TEST(NotesSince, Table) {
  const std::vector<ReleaseNote> kLog = {{"1.2.0", "N2"}, {"1.1.0", "N1"}, {"1.0.0", "N0"}, {"1.2.0-rc.1", "R"}};
  struct Case {
    Manifest m;
    const char* current;
    std::string want;
  };
  // A stable offer leaves out 1.2.0-rc.1, but the offer 1.3.0-rc.2 includes it, sorted between
  // 1.2.0 and 1.1.0 although it stands last in the log. Empty offer notes get no heading. Version
  // "2" does not count as a release version, so its notes come back without headings, as they do
  // when no entry qualifies. "v1.2.0" equals "1.2.0" and the first is kept. Trimming only decides
  // whether a note is blank; the text shown keeps its spaces.
  const Case kCases[] = {
      {Offer("1.3.0", "N3", kLog), "1.0.0", "## 1.3.0\n\nN3\n\n## 1.2.0\n\nN2\n\n## 1.1.0\n\nN1"},
      {Offer("1.3.0-rc.2", "N3", kLog), "1.0.0",
       "## 1.3.0-rc.2\n\nN3\n\n## 1.2.0\n\nN2\n\n## 1.2.0-rc.1\n\nR\n\n## 1.1.0\n\nN1"},
      {Offer("1.3.0", "", kLog), "1.0.0", "## 1.2.0\n\nN2\n\n## 1.1.0\n\nN1"},
      {Offer("2", "plain", kLog), "1.0.0", "plain"},
      {Offer("1.3.0", "N3", {}), "1.0.0", "N3"},
      {Offer("1.3.0", "N3", kLog), "1.2.0", "N3"},  // nothing newer than the running version
      {Offer("1.3.0", "N3", {{"1.3.0", "same"}, {"1.4.0", "newer"}, {"1.2.0", " \n\t"}, {"1.0.0", "old"}}), "1.0.0",
       "N3"},
      {Offer("1.3.0", "N3", {{"1.2.0", "first"}, {"v1.2.0", "second"}}), "1.0.0",
       "## 1.3.0\n\nN3\n\n## 1.2.0\n\nfirst"},
      {Offer("1.3.0", "N3", {{"1.2.0", " keep  spaces \n"}}), "1.0.0", "## 1.3.0\n\nN3\n\n## 1.2.0\n\n keep  spaces \n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.m.NotesSince(c.current), c.want) << c.m.Version << " from " << c.current;
}

TEST(NotesSince, ThirtyEntriesGiveTheNewestTwenty) {
  std::vector<ReleaseNote> log;
  for (int i = 1; i <= 30; ++i) log.push_back({"1." + std::to_string(i), "n"});
  std::string got = Offer("2.0", "top", log).NotesSince("0.1");
  EXPECT_TRUE(got.starts_with("## 2.0\n\ntop\n\n## 1.30\n\n"));
  EXPECT_TRUE(got.ends_with("## 1.11\n\nn"));
  EXPECT_EQ(got.find("## 1.10\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk::update
