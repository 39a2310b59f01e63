// The status cards: the speed and codec texts, the title line and the
// up-next picture order, then the cards built on the page window with their
// texts and buttons in both languages.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/ui/bindings.h"

namespace orvan::app {
namespace {

using testing::PageWindow;

// Covers both sides of each unit limit and the extremes of int64_t.
TEST(FormatTransferSpeed, Table) {
  struct Case {
    int64_t in;
    const char* want;
  };
  // 5767168 is 5.5 times 1048576. The largest int64_t rounds up to 2^63 when converted to double,
  // and divided by 2^20 that is 2^43, or 8796093022208. The smallest one must end in the empty
  // string like any other negative value.
  const Case kCases[] = {
      {0, ""},
      {-5, ""},
      {std::numeric_limits<int64_t>::min(), ""},
      {1, "1 B/s"},
      {1023, "1023 B/s"},
      {1024, "1 KB/s"},
      {1536, "2 KB/s"},
      {1048575, "1024 KB/s"},
      {1048576, "1.0 MB/s"},
      {5767168, "5.5 MB/s"},
      {std::numeric_limits<int64_t>::max(), "8796093022208.0 MB/s"},
  };
  for (const Case& c : kCases) EXPECT_EQ(formatTransferSpeed(c.in), c.want) << c.in;
}

TEST(ShortCodec, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The tab cases differ on purpose: at the edges a tab is trimmed away, inside the text it does
  // not split the codec.
  const Case kCases[] = {
      {"  hevc Main 10  ", "hevc"},
      {"h264", "h264"},
      {"", ""},
      {"   ", ""},
      {"dts\tHD", "dts\tHD"},
      {" \teac3 joc", "eac3"},
  };
  for (const Case& c : kCases) EXPECT_EQ(shortCodec(c.in), c.want) << c.in;
}

TEST(ItemTitleLine, Table) {
  struct Case {
    const char* type;
    int64_t season, episode;
    const char* want;
  };
  // Season 0 drops the season part and gives "E05". With episode 0 as well there is no code at
  // all, so an episode then reads like a movie.
  const Case kCases[] = {
      {"Episode", 2, 5, "S02E05 · Pilot"},
      {"Episode", 0, 5, "E05 · Pilot"},
      {"Movie", 0, 0, "Pilot"},
      {"Episode", 0, 0, "Pilot"},
  };
  for (const Case& c : kCases) {
    emby::BaseItem it;
    it.Type = c.type;
    it.Name = "Pilot";
    it.ParentIndexNumber = c.season;
    it.IndexNumber = c.episode;
    EXPECT_EQ(itemTitleLine(it), c.want) << c.type << c.season << c.episode;
  }
}

TEST(UpNextImage, ChoiceOrder) {
  struct Case {
    const char* name;
    const char* own;  // the item's Primary tag
    const char* series_id;
    const char* series_tag;
    bool backdrop;
    imageChoice want;
  };
  // Each row takes away one more source, so the next choice in the order must win. The first row
  // has all three sources and must still choose the item's own poster.
  const Case kCases[] = {
      {"own poster wins over the series", "p1", "s1", "st", true, {"e1", "Primary", "p1"}},
      {"series poster", "", "s1", "st", true, {"s1", "Primary", "st"}},
      {"series id without a tag falls to the backdrop", "", "s1", "", true, {"e1", "Backdrop", "b1"}},
      {"nothing at all", "", "", "", false, {}},
  };
  for (const Case& c : kCases) {
    emby::BaseItem it;
    it.ID = "e1";
    // An empty column leaves the Primary key out of the map altogether, instead of storing an
    // empty tag.
    if (*c.own) it.ImageTags["Primary"] = c.own;
    // Present in every row to show that another image kind is never chosen, not even when nothing
    // else is left.
    it.ImageTags["Thumb"] = "";
    it.SeriesID = c.series_id;
    it.SeriesPrimaryImageTag = c.series_tag;
    if (c.backdrop) it.BackdropImageTags = {"b1"};
    EXPECT_EQ(upNextImageFor(it), c.want) << c.name;
  }
}

// A movie session without series or episode numbers, so its title line is just "A Film" and the
// tests vary only the method and the stream address.
std::shared_ptr<playerSession> Session(const std::string& method, const std::string& stream) {
  auto s = std::make_shared<playerSession>();
  s->Item.ID = "m1";
  s->Item.Name = "A Film";
  s->Item.Type = "Movie";
  s->PlayMethod = method;
  s->StreamURL = stream;
  return s;
}

TEST(ErrorCard, ButtonsByPlayMethodAndStream) {
  struct Case {
    const char* name;
    bool session;
    const char* method;
    const char* stream;
    const char* lang;
    std::vector<std::string> want;  // every text of the card, in order
  };
  // The rows separate the two conditions: the transcode button follows the play method, the copy
  // button follows the stream address, and neither appears without a session.
  const Case kCases[] = {
      {"direct play with a stream", true, "DirectPlay", "http://s/v.mkv", "en",
       {"Playback Error", "boom", "Try Transcode", "Copy Stream URL", "Close"}},
      {"transcode: no transcode offer", true, "Transcode", "http://s/v.m3u8", "en",
       {"Playback Error", "boom", "Copy Stream URL", "Close"}},
      {"direct stream without a stream address", true, "DirectStream", "", "en",
       {"Playback Error", "boom", "Close"}},
      {"no session: close only", false, "", "", "en", {"Playback Error", "boom", "Close"}},
      {"chinese", true, "DirectPlay", "http://s/v.mkv", "zh",
       {"播放失败", "boom", "尝试转码播放", "复制串流地址", "关闭"}},
  };
  for (const Case& c : kCases) {
    PageWindow w;
    // Must come before Mount, because the card picks its language when its texts are built.
    w.SetLanguage(c.lang);
    auto s = c.session ? Session(c.method, c.stream) : nullptr;
    w.Mount([&](App& a) { a.playerErrorCard("boom", s); });
    std::vector<std::string> texts = w.Texts(w.engine().root);
    // The whole list is compared, so an extra button or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(texts, c.want) << c.name;
  }
}

TEST(ErrorCard, MessageKeepsNoSecret) {
  PageWindow w;
  w.Mount([&](App& a) { a.playerErrorCard("open http://s/v.mkv?api_key=SECRET1 failed", nullptr); });
  // Checks every text on the page, not just the message line, for the key.
  for (const std::string& t : w.Texts(w.engine().root)) EXPECT_EQ(t.find("SECRET1"), std::string::npos) << t;
}

TEST(ErrorCard, CopyWritesTheClipboardAndToasts) {
  PageWindow w;
  auto s = Session("Transcode", "http://s/v.m3u8?api_key=k");
  w.Mount([&](App& a) { a.playerErrorCard("boom", s); });
  auto copy = w.WithText("Copy Stream URL");
  // An assertion and not an expectation, because copy[0] is read next and must exist.
  ASSERT_EQ(copy.size(), 1u);
  w.ClickNode(copy[0]);
  // Lets the click take effect before the toast's texts are counted.
  w.Settle();
  // The copied address must arrive unchanged, query included; the redaction applies only to the
  // message shown on the card.
  EXPECT_EQ(w.host().clipText, "http://s/v.m3u8?api_key=k");
  EXPECT_EQ(w.CountText("Stream URL Copied"), 1);
  EXPECT_EQ(w.CountText("Stream URL copied to clipboard"), 1);
}

// Drives the page through three signals and checks that it follows them in place.
TEST(LoadingBackdrop, SpeedAndWaitingFollowWithoutRebuilding) {
  PageWindow w;
  auto s = Session("DirectPlay", "");
  auto speed = vesk::reactive::NewSignal<int64_t>(0);
  auto waiting = vesk::reactive::NewSignal<bool>(false);
  auto status = vesk::reactive::NewSignal<std::string>("Loading stream…");
  w.Mount([&](App& a) {
    a.playerLoadingBackdrop(
        s, [status] { return status.Get(); }, [speed] { return speed.Get(); }, [waiting] { return waiting.Get(); });
  });
  // At speed 0 the dot must be missing too, not only the number.
  EXPECT_EQ(w.CountText("·"), 0);
  EXPECT_EQ(w.CountText("A Film"), 1);
  EXPECT_EQ(w.CountText("Direct Play"), 1);
  EXPECT_EQ(w.CountText("Taking longer than usual?"), 0);
  // Keeps the title's nodes from before the changes. Finding the same nodes afterwards proves that
  // the title was not rebuilt.
  const auto title = w.WithText("A Film");
  speed.Set(1536);
  status.Set("Buffering 40%");
  waiting.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("·"), 1);
  EXPECT_EQ(w.CountText("2 KB/s"), 1);
  EXPECT_EQ(w.CountText("Buffering 40%"), 1);
  EXPECT_EQ(w.CountText("Taking longer than usual?"), 1);
  EXPECT_EQ(w.CountText("Try Transcode"), 1);
  EXPECT_EQ(w.WithText("A Film"), title) << "the title was rebuilt";
}

// Waiting is true from the start, so the slow-buffer bar must be there, but with an empty play
// method it may hold only its hint text.
TEST(LoadingBackdrop, NoPlayMethodLineAndNoTranscodeOfferOffDirectPlay) {
  PageWindow w;
  auto s = Session("", "");
  w.Mount([&](App& a) { a.playerLoadingBackdrop(s, [] { return std::string("x"); }, [] { return int64_t{0}; },
                                                [] { return true; }); });
  EXPECT_EQ(w.CountText("Taking longer than usual?"), 1);
  EXPECT_EQ(w.CountText("Try Transcode"), 0);
  for (const char* m : {"Direct Play", "Transcode", "Direct Stream"}) EXPECT_EQ(w.CountText(m), 0) << m;
}

// Passes a null session, so the card has to build with the app's own client as its only possible
// backend.
TEST(UpNextCard, TextsButtonsAndCountdown) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    PageWindow w;
    w.SetLanguage(lang);
    auto count = vesk::reactive::NewSignal<int64_t>(10);
    int now = 0, replay = 0, cancel = 0;
    emby::BaseItem next;
    next.ID = "e2";
    next.Type = "Episode";
    next.Name = "Second";
    next.ParentIndexNumber = 1;
    next.IndexNumber = 2;
    next.Overview = "What happens next.";
    w.Mount([&](App& a) {
      a.upNextCard(
          nullptr, [count] { return count.Get(); }, [&] { ++now; }, [&] { ++replay; }, [&] { ++cancel; }, next);
    });
    EXPECT_EQ(w.CountText(zh ? "即将播放（10 秒后）" : "UP NEXT IN 10s"), 1) << lang;
    EXPECT_EQ(w.CountText("S01E02 · Second"), 1) << lang;
    EXPECT_EQ(w.CountText("What happens next."), 1) << lang;
    // Changes only the signal; the card is not mounted again, so the new number must come through
    // the countdown text itself.
    count.Set(9);
    w.Settle();
    EXPECT_EQ(w.CountText(zh ? "即将播放（9 秒后）" : "UP NEXT IN 9s"), 1) << lang;
    // at(0) throws when the button is missing, which fails the test instead of reading past the
    // end.
    w.ClickNode(w.WithText(zh ? "立即播放" : "Play Now").at(0));
    w.ClickNode(w.WithText(zh ? "重播" : "Replay").at(0));
    w.ClickNode(w.WithText(zh ? "取消" : "Cancel").at(0));
    w.Settle();
    // One click each must run each callback exactly once.
    EXPECT_EQ(now, 1) << lang;
    EXPECT_EQ(replay, 1) << lang;
    EXPECT_EQ(cancel, 1) << lang;
  }
}

}  // namespace
}  // namespace orvan::app
