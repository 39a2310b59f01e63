#include "framework/internal/schemestream/pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>

namespace vesk::schemestream {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMiB = 1 << 20;

std::vector<uint8_t> Bytes(size_t n, uint8_t v = 'x') { return std::vector<uint8_t>(n, v); }

TEST(ClampRange, Table) {
  constexpr int64_t k4MiB = 4194304;
  constexpr int64_t kMax = 9223372036854775807;
  const std::string edge = std::to_string(kMax - k4MiB);
  const std::string over = std::to_string(kMax - k4MiB + 1);
  struct Case { std::string in; int64_t max; std::string want; };
  const Case kCases[] = {
      {"bytes=100-", k4MiB, "bytes=100-4194403"},
      {"bytes=0100-", k4MiB, "bytes=0100-4194403"},
      {"bytes=0-", k4MiB, "bytes=0-4194303"},
      {"bytes=0-99", k4MiB, "bytes=0-99"},
      {"bytes=-500", k4MiB, "bytes=-500"},
      {"bytes=5-,10-", k4MiB, "bytes=5-,10-"},
      {"Bytes=0-", k4MiB, "Bytes=0-"},
      {"bytes= 1-", k4MiB, "bytes= 1-"},
      {"bytes=+1-", k4MiB, "bytes=+1-"},
      {"bytes=1x-", k4MiB, "bytes=1x-"},
      {"bytes=", k4MiB, "bytes="},
      {"bytes=100-", 0, "bytes=100-"},
      {"bytes=100-", -1, "bytes=100-"},
      {"bytes=" + edge + "-", k4MiB, "bytes=" + edge + "-" + std::to_string(kMax - 1)},
      {"bytes=" + over + "-", k4MiB, "bytes=" + over + "-"},
      {"bytes=99999999999999999999999-", k4MiB, "bytes=99999999999999999999999-"},
      // With the largest maximum no start but 0 fits; the bound itself must
      // not overflow while the digits are read.
      {"bytes=9-", kMax, "bytes=9-"},
      {"bytes=0-", kMax, "bytes=0-" + std::to_string(kMax - 1)},
  };
  for (const auto& c : kCases) EXPECT_EQ(ClampRange(c.in, c.max), c.want) << c.in;
}

TEST(Pipe, ReadShortOfCountReportsWhyInOrder) {
  struct Case {
    const char* name;
    void (*end)(Pipe&);
    const char* want;  // nullptr: end of stream
  };
  const Case kCases[] = {
      {"closed", [](Pipe& p) { p.Close(); }, nullptr},
      {"failed", [](Pipe& p) { p.Fail(Error("boom")); }, "boom"},
      {"failed twice keeps the first",
       [](Pipe& p) {
         p.Fail(Error("boom"));
         p.Fail(Error("later"));
       },
       "boom"},
      {"failed and closed", [](Pipe& p) { p.Close(), p.Fail(Error("boom")); }, "boom"},
  };
  for (const auto& c : kCases) {
    auto p = Pipe::NewPipe(kMiB);
    ASSERT_TRUE(p->Write("abcd"));
    c.end(*p);
    uint8_t dst[10];
    ReadResult r = p->Read(dst, 0);
    EXPECT_EQ(r.n, 4) << c.name;
    ASSERT_TRUE(r.err) << c.name;
    if (c.want) {
      EXPECT_EQ(r.err->Message(), c.want) << c.name;
    } else {
      EXPECT_TRUE(IsEndOfStream(*r.err)) << c.name;
    }
    EXPECT_EQ(std::string(dst, dst + 4), "abcd") << c.name;
    r = p->Read(dst, 0);
    EXPECT_EQ(r.n, 0) << c.name;
    ASSERT_TRUE(r.err) << c.name;
  }
}

TEST(Pipe, ReleaseDropsBytesAndRefusesWrites) {
  auto p = Pipe::NewPipe(kMiB);
  ASSERT_TRUE(p->Write("abcd"));
  p->Fail(Error("boom"));
  p->Release();
  uint8_t dst[4];
  ReadResult r = p->Read(dst, 0);
  EXPECT_EQ(r.n, 0);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), kReaderGone);
  auto w = p->Write("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), kReaderGone);
}

TEST(Pipe, EmptyWritesAppendNothing) {
  // Before anything was buffered and after a body was taken whole, the ring
  // has no storage at all.
  auto p = Pipe::NewPipe(kMiB);
  EXPECT_TRUE(p->Write(""));
  ASSERT_TRUE(p->Write("ab"));
  EXPECT_EQ(p->Take(), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_TRUE(p->Write(""));
  ASSERT_TRUE(p->Write("c"));
  p->Close();
  EXPECT_FALSE(p->Write(""));
  uint8_t dst[4];
  ReadResult r = p->Read(dst, 0);
  EXPECT_EQ(r.n, 1);
  EXPECT_EQ(dst[0], 'c');
}

TEST(Pipe, WriteAfterCloseOrFailureIsRefused) {
  auto closed = Pipe::NewPipe(kMiB);
  closed->Close();
  EXPECT_FALSE(closed->Write("x"));
  auto failed = Pipe::NewPipe(kMiB);
  failed->Fail(Error("boom"));
  auto w = failed->Write("x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "boom");
}

TEST(Pipe, ReadTimeOut) {
  auto p = Pipe::NewPipe(kMiB);
  uint8_t dst[8];
  ReadResult r = p->Read(dst, 20'000'000);
  EXPECT_EQ(r.n, 0);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), kNoDataInTime);
  // Some bytes before the time-out are a plain short read.
  ASSERT_TRUE(p->Write("abc"));
  r = p->Read(dst, 20'000'000);
  EXPECT_EQ(r.n, 3);
  EXPECT_FALSE(r.err);
}

// A time-out beyond what the clock can count never fires: the read waits for
// its count as without one. The second write can only go in once the reader
// waits, since the first fills the pipe to its limit.
TEST(Pipe, ReadWithATimeOutPastTheClockWaits) {
  auto p = Pipe::NewPipe(2);
  ASSERT_TRUE(p->Write("ab"));
  std::thread writer([&] { EXPECT_TRUE(p->Write("cd")); });
  uint8_t dst[4] = {};
  ReadResult r = p->Read(dst, std::numeric_limits<int64_t>::max());
  writer.join();
  EXPECT_EQ(r.n, 4);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst), 4), "abcd");
}

// A write is never split: 3 MiB go in whole; the next write runs the full
// callback once and then waits for a read to bring the buffer below the limit.
TEST(Pipe, WritesBlockAtTheLimitAfterTheFullCallback) {
  std::atomic<int> fulls = 0;
  auto p = Pipe::NewPipe(kMiB, [&] { ++fulls; });
  ASSERT_TRUE(p->Write(Bytes(3 * kMiB)));
  EXPECT_EQ(fulls, 0);
  std::atomic<bool> done = false;
  std::thread writer([&] {
    EXPECT_TRUE(p->Write(Bytes(10)));
    done = true;
  });
  while (fulls == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done);
  std::vector<uint8_t> dst(2 * kMiB + 1);
  EXPECT_EQ(p->Read(dst, 0).n, 2 * kMiB + 1);
  writer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(fulls, 1);
  EXPECT_EQ(p->Take().size(), static_cast<size_t>(kMiB - 1 + 10));
}

// A reader asking for more than the limit lets writers fill up to its count.
TEST(Pipe, ReaderAskingBeyondTheLimitIsServedInOneRead) {
  auto p = Pipe::NewPipe(kMiB);
  std::thread writer([&] {
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(p->Write(Bytes(64 * 1024, static_cast<uint8_t>(i))));
  });
  std::vector<uint8_t> dst(2 * kMiB);
  ReadResult r = p->Read(dst, 0);
  writer.join();
  EXPECT_EQ(r.n, 2 * kMiB);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(dst.front(), 0);
  EXPECT_EQ(dst.back(), 31);
}

TEST(Pipe, ReleaseWakesABlockedWriter) {
  auto p = Pipe::NewPipe(16);
  ASSERT_TRUE(p->Write(Bytes(16)));
  auto w = std::async(std::launch::async, [&] { return p->Write(Bytes(1)); });
  EXPECT_EQ(w.wait_for(20ms), std::future_status::timeout);
  p->Release();
  auto got = w.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), kReaderGone);
}

// Bytes come out in order across many partial reads and the drained buffer's
// compaction; Take after partial reads hands over only the unread part.
TEST(Pipe, OrderAcrossPartialReadsAndTake) {
  auto p = Pipe::NewPipe(64);
  std::string all;
  for (int i = 0; i < 40; ++i) all.push_back(static_cast<char>('a' + i % 26));
  std::thread writer([&] {
    for (size_t i = 0; i < all.size(); i += 5) ASSERT_TRUE(p->Write(std::string_view(all).substr(i, 5)));
    p->Close();
  });
  std::string got;
  uint8_t dst[7];
  for (;;) {
    ReadResult r = p->Read(dst, 0);
    got.append(dst, dst + r.n);
    if (r.err) {
      EXPECT_TRUE(IsEndOfStream(*r.err));
      break;
    }
  }
  writer.join();
  EXPECT_EQ(got, all);

  auto q = Pipe::NewPipe(64);
  ASSERT_TRUE(q->Write("hello world"));
  uint8_t two[2];
  EXPECT_EQ(q->Read(two, 0).n, 2);
  const auto rest = q->Take();
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "llo world");
  EXPECT_TRUE(q->Take().empty());
}

}  // namespace
}  // namespace vesk::schemestream
