/*
 * Checks the session rules with plain values and a fake store. The two table tests feed
 * decodeSessionState and webViewScale one case at a time. The SessionStore tests follow a store
 * from the factory through attach and detach to the closer, and read the page count and the closed
 * flag to see which step took effect.
 */
#include "framework/internal/platform/page_sessions.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::platform {
namespace {

using namespace std::string_literals;

// The s suffix keeps the zero bytes inside each literal; a plain C string would end at the first
// one. State is a std::string for the same reason, while the expected back end and URL hold no
// zeros.
TEST(DecodeSessionState, Table) {
  struct Case { const char* name; std::string in; bool ok; const char* backend; const char* url; std::string state; };
  const Case kCases[] = {
      {"whole", "vesk-session\x01windows\0app://files/\0\x01\x02"s, true, "windows", "app://files/", "\x01\x02"s},
      {"empty parts", "vesk-session\x01\0\0"s, true, "", "", ""},
      {"state may hold zeros", "vesk-session\x01x\0u\0a\0b"s, true, "x", "u", "a\0b"s},
      {"no url end", "vesk-session\x01windows\0app://x"s, false, "", "", ""},
      {"no name end", "vesk-session\x01windows"s, false, "", "", ""},
      {"header only", "vesk-session\x01"s, false, "", "", ""},
      {"other version", "vesk-session\x02w\0u\0"s, false, "", "", ""},
      {"other header", "vesk-sessioN\x01w\0u\0"s, false, "", "", ""},
      {"short", "vesk"s, false, "", "", ""},
      {"empty", ""s, false, "", "", ""},
  };
  for (const auto& c : kCases) {
    const SessionState got = decodeSessionState(c.in);
    EXPECT_EQ(got.ok, c.ok) << c.name;
    EXPECT_EQ(got.Backend, c.backend) << c.name;
    EXPECT_EQ(got.URL, c.url) << c.name;
    EXPECT_EQ(got.State, c.state) << c.name;
  }
}

TEST(WebViewScale, Table) {
  // The frame's size comes first, then the layout size, then the expected scale: a frame 300 wide
  // over a layout 100 wide gives 3.
  struct Case { double fw, fh, w, h, sx, sy; };
  constexpr Case kCases[] = {
      {200, 100, 400, 200, 0.5, 0.5},  // placed at half its layout size
      {200, 100, 0, 200, 1, 1},        // no layout size: the frame's own
      {200, 100, -1, -1, 1, 1},
      {0, 0, 0, 0, 1, 1},  // nothing to divide by
      {300, 100, 100, 100, 3, 1},
  };
  for (const auto& c : kCases) {
    WebViewPlacement p;
    p.Frame = {0, 0, c.fw, c.fh};
    p.Width = c.w;
    p.Height = c.h;
    const ViewScale s = webViewScale(p);
    EXPECT_DOUBLE_EQ(s.X, c.sx) << c.fw << "x" << c.fh << " in " << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(s.Y, c.sy) << c.fw << "x" << c.fh << " in " << c.w << "x" << c.h;
  }
}

struct FakeStore {
  int id = 0;
  bool closed = false;
};

// Two pages share an ephemeral session's store; the last one out closes it
// and the next attach makes a fresh one. A named store stays open.
TEST(SessionStore, SharingAndClosing) {
  int made = 0;
  std::vector<std::shared_ptr<FakeStore>> stores;
  auto factory = [&]() -> Result<std::shared_ptr<FakeStore>> {
    // The extra reference kept here lets the test read closed after the session has dropped its
    // own pointer.
    stores.push_back(std::make_shared<FakeStore>(FakeStore{++made, false}));
    return stores.back();
  };
  auto closer = [](FakeStore& s) { s.closed = true; };
  SessionStore<FakeStore> eph("", true, factory, closer);
  auto a = eph.attach(), b = eph.attach();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  eph.detach();
  EXPECT_FALSE(stores[0]->closed);
  eph.detach();
  EXPECT_TRUE(stores[0]->closed);
  // One detach too many must leave the count at 0, or the next attach would not count as the first
  // page.
  eph.detach();  // never below 0
  EXPECT_EQ(eph.pages(), 0);
  auto c = eph.attach();
  ASSERT_TRUE(c);
  // Id 2 proves that the factory ran a second time instead of the closed store being handed out
  // again.
  EXPECT_EQ((*c)->id, 2);

  SessionStore<FakeStore> named("media", false, factory, closer);
  ASSERT_TRUE(named.attach());
  named.detach();
  EXPECT_FALSE(stores.back()->closed);

  SessionStore<FakeStore> dflt("", false, factory, closer);
  // The default session attaches successfully but yields a null store, so callers must test the
  // pointer as well as the result. Such an attach is not counted as a page.
  auto d = dflt.attach();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get(), nullptr);
  EXPECT_EQ(dflt.pages(), 0);
}

TEST(SessionStore, FailedFactoryTriesAgain) {
  int calls = 0;
  SessionStore<FakeStore> s(
      "x", false,
      [&]() -> Result<std::shared_ptr<FakeStore>> {
        if (++calls == 1) return Fail(Error("no profile"));
        return std::make_shared<FakeStore>();
      },
      {});
  // The failure returns before the page is counted, so the caller owes no detach for it.
  auto first = s.attach();
  ASSERT_FALSE(first);
  EXPECT_EQ(s.pages(), 0);
  EXPECT_TRUE(s.attach());
  EXPECT_EQ(s.pages(), 1);
}

}  // namespace
}  // namespace vesk::platform
