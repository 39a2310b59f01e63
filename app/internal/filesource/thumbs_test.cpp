/*
 * Drives the thumbnail routes of a running range proxy over real HTTP, mostly with a fake
 * extractor in place of libmpv. The fixture offers one temporary directory both as a local file
 * system and as a network-like share, since the proxy gives the extractor a plain path for the
 * first and a stream URL for the second. Tests that need an extraction in progress set hold, wait
 * until calls shows that it has begun, then release it, drop the client or close the proxy. The
 * last test runs the real extractor.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/internal/filesource/range_proxy.h"
#include "app/internal/filesource/test_shares.h"
#include "app/internal/filesource/thumb_keys.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/no_threads.h"
#include "framework/base/testing/raw_http.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::filesource {
namespace {

namespace asio = boost::asio;
using testing::NetworkLikeFS;
using testing::WriteFile;

vesk::HttpClientOptions Loopback() {
  vesk::HttpClientOptions o;
  o.proxy = nullptr;
  return o;
}

// An extractor that records its calls and can be held until released.
struct FakeExtractor {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  int cancelled = 0;
  bool hold = false;
  std::vector<std::string> sources;
  std::vector<int> widths;
  std::function<vesk::Result<std::string>(const vesk::Context&, const std::string&)> body;

  FrameExtractor Fn() {
    return [this](const vesk::Context& ctx, const std::string& source, int width) -> vesk::Result<std::string> {
      {
        std::unique_lock lock(mu);
        // Counted before the hold, so a test can tell that an extraction has started while it is
        // still blocked.
        ++calls;
        sources.push_back(source);
        widths.push_back(width);
        cv.notify_all();
      }
      {
        std::unique_lock lock(mu);
        while (hold && !ctx.Done()) cv.wait_for(lock, std::chrono::milliseconds(10));
        // Nothing signals cv when the context is cancelled, so the wait above wakes every 10 ms to
        // look. A cancelled call counts here even if hold was never set.
        if (ctx.Done()) {
          ++cancelled;
          cv.notify_all();
          return vesk::Fail(*ctx.Err());
        }
      }
      // Runs without mu, so a body may take its time and make HTTP requests of its own.
      if (body) return body(ctx, source);
      // Six bytes in all, which the Content-Length check for HEAD relies on.
      return std::string("\xff\xd8jpeg");
    };
  }
  void Release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    // The predicate runs with mu held and must not lock it again. The result is false if it still
    // fails after ten seconds.
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

class ThumbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both file systems look at this directory, so a file written here is visible through either.
    root_ = dir_.path() + "/Share";
    WriteFile(root_ + "/a.mkv", 1000);
    WriteFile(root_ + "/zero.mkv", 0);
    std::filesystem::create_directories(root_ + "/Dir");
    local_ = *localfs::NewFS(root_, "");
    share_ = std::make_shared<NetworkLikeFS>(local_, "smb", "smb://127.0.0.1/Share");
  }

  std::shared_ptr<RangeProxy> Start(std::shared_ptr<RemoteFS> fs) {
    auto p = newRangeProxyWithThumbs(std::move(fs), fake_.Fn());
    EXPECT_TRUE(p.has_value());
    return *p;
  }

  // A transport failure fails the test and yields an empty response, so callers can go on to check
  // fields without testing for a value.
  vesk::HttpResponse Do(std::string method, std::string url, std::string range = "") {
    vesk::HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    if (!range.empty()) r.headers.Set("Range", range);
    auto resp = client_.Do(ctx_, std::move(r));
    EXPECT_TRUE(resp.has_value()) << resp.error().Message();
    return resp ? *resp : vesk::HttpResponse{};
  }

  vesk::testing::TempDir dir_{"filesource-thumbs"};
  std::string root_;
  std::shared_ptr<localfs::FS> local_;
  std::shared_ptr<NetworkLikeFS> share_;
  // The function from Fn() keeps a pointer to this object. The proxies are locals of the test
  // bodies, so they are gone before the fixture's members are destroyed.
  FakeExtractor fake_;
  vesk::HttpClient client_{Loopback()};
  vesk::Context ctx_;
};

TEST_F(ThumbsTest, LocalFileByItsPath) {
  auto proxy = Start(local_);
  std::string url = proxy->ThumbURL("/a.mkv", 1920, "key1");
  // The width is capped in the URL itself: 1920 becomes 960. The slash in the path is
  // percent-encoded.
  EXPECT_NE(url.find("/thumb?max=960&path=%2Fa.mkv&vthumb=key1"), std::string::npos) << url;
  auto r = Do("GET", url);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "\xff\xd8jpeg");
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/jpeg");
  EXPECT_EQ(r.headers.Get("Cache-Control"), "private, max-age=86400");
  // A width of 0 selects the default of 640. HEAD still runs the extractor, which is how the
  // length is known and why two sources are recorded below.
  auto head = Do("HEAD", proxy->ThumbURL("/a.mkv", 0, ""));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.Get("Content-Length"), "6");
  EXPECT_TRUE(head.body.empty());
  ASSERT_EQ(fake_.sources.size(), 2u);
  EXPECT_EQ(fake_.sources[0], root_ + "/a.mkv");
  EXPECT_EQ(fake_.widths, (std::vector<int>{960, 640}));
}

TEST_F(ThumbsTest, Errors) {
  auto local = Start(local_);
  auto remote = Start(share_);
  std::string bare = remote->ThumbURL("/x", 0, "");
  // Cutting at the question mark leaves an address ending in "/thumb". Adding "stream" to it below
  // gives "/thumbstream", the route that serves grants.
  bare = bare.substr(0, bare.find('?'));
  struct Case {
    const char* method;
    std::string url;
    int status;
    std::string body_prefix;
  };
  // Each of these must be refused before any extraction starts, which the zero call count after
  // the loop confirms.
  const Case kCases[] = {
      {"POST", remote->ThumbURL("/a.mkv", 0, ""), 405, "method not allowed"},
      {"GET", bare + "?max=640", 400, "missing path"},
      {"GET", remote->ThumbURL("/Dir", 0, ""), 400, "is a directory"},
      {"GET", local->ThumbURL("/Dir", 0, ""), 400, "is a directory"},
      {"GET", remote->ThumbURL("/nope.mkv", 0, ""), 404, "stat "},
      {"GET", local->ThumbURL("/nope.mkv", 0, ""), 404, "stat "},
      {"GET", remote->ThumbURL("/zero.mkv", 0, ""), 503, "remote file size unavailable"},
      {"GET", bare + "stream?id=0123", 404, "not found"},
      {"GET", bare + "stream", 404, "not found"},
  };
  for (const auto& c : kCases) {
    auto r = Do(c.method, c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_TRUE(r.body.starts_with(c.body_prefix)) << c.url << ": " << r.body;
  }
  EXPECT_EQ(fake_.calls, 0);

  struct Outcome {
    vesk::Result<std::string> result;
    int status;
    const char* body;
  };
  // A not-found error becomes 404 and another error 503, with the message and a newline as the
  // body. An empty result counts as a failure although the extractor reported success.
  const Outcome kOutcomes[] = {
      {vesk::Failf("mpv: no video"), 503, "mpv: no video\n"},
      {vesk::Failf(vesk::ErrorCode::kNotFound, "mpv: gone"), 404, "mpv: gone\n"},
      {std::string(), 503, "empty thumbnail\n"},
  };
  for (const auto& o : kOutcomes) {
    // The URL is the same in each round but the answer differs, so this also shows that a finished
    // flight's result is not handed to later requests.
    fake_.body = [&](const vesk::Context&, const std::string&) { return o.result; };
    auto r = Do("GET", local->ThumbURL("/a.mkv", 0, ""));
    EXPECT_EQ(r.status, o.status);
    EXPECT_EQ(r.body, o.body);
  }
}

TEST_F(ThumbsTest, ShareFileThroughAGrant) {
  // 13 MiB is 13,631,488 bytes against a budget of 12,582,912, so the file cannot be read whole
  // under one grant.
  WriteFile(root_ + "/big.mkv", 13 << 20);
  auto proxy = Start(share_);
  std::string stream_url;
  vesk::HttpClient inner{Loopback()};
  // Plays the part of the extractor and reads the stream itself. Its requests all carry the same
  // grant id and so draw on one budget: 100 bytes first, then whatever remains. A failed check is
  // returned as an error, which turns up in the outer reply.
  fake_.body = [&](const vesk::Context& ctx, const std::string& source) -> vesk::Result<std::string> {
    stream_url = source;
    vesk::HttpRequest r;
    r.url = source;
    r.headers.Set("Range", "bytes=0-99");
    ASSIGN_OR_RETURN(auto part, inner.Do(ctx, r));
    if (part.status != 206 || part.body.size() != 100) return vesk::Failf("bad range {}", part.status);
    // The whole file is more than the budget: the reply is cut short.
    r.headers.Del("Range");
    // Not unwrapped with the macro, because a reply cut short may come back as an error or as a
    // short body, and both are accepted.
    auto whole = inner.Do(ctx, r);
    if (whole && whole->body.size() >= (13u << 20)) return vesk::Failf("budget not applied");
    // Even ten bytes are refused now that the budget is spent.
    r.headers.Set("Range", "bytes=0-9");
    ASSIGN_OR_RETURN(auto spent, inner.Do(ctx, r));
    if (spent.status != 429 || spent.body != "thumbnail byte budget exceeded\n") return vesk::Failf("got {}", spent.status);
    return std::string("jpeg");
  };
  auto r = Do("GET", proxy->ThumbURL("/big.mkv", 640, ""));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "jpeg");
  ASSERT_NE(stream_url.find("/thumbstream?id="), std::string::npos);
  // The id is 12 random bytes in hex, hence 24 characters; the 3 skips "id=".
  EXPECT_EQ(stream_url.size() - stream_url.find("id=") - 3, 24u);
  // The grant died with its extraction.
  EXPECT_EQ(Do("GET", stream_url).status, 404);
}

TEST_F(ThumbsTest, OneFlightPerKey) {
  auto proxy = Start(share_);
  fake_.hold = true;
  std::string url = proxy->ThumbURL("/a.mkv", 640, "");
  // Sized before the threads start, so each client writes its own element without a lock.
  std::vector<vesk::HttpResponse> got(3);
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i)
    clients.emplace_back([&, i] {
      vesk::HttpClient c{Loopback()};
      vesk::HttpRequest r;
      r.url = url;
      if (auto resp = c.Do(ctx_, r)) got[i] = *resp;
    });
  ASSERT_TRUE(fake_.WaitFor([&] { return fake_.calls >= 1; }));
  // Joining a flight does not raise calls, so there is nothing to wait on for the other two
  // clients. The pause gives them time to arrive while the first is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fake_.Release();
  for (auto& t : clients) t.join();
  EXPECT_EQ(fake_.calls, 1);
  for (const auto& r : got) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "\xff\xd8jpeg");
  }
  // A different width is a different flight.
  fake_.hold = false;
  // 900 is under the cap of 960, so it stays distinct from 640 and makes a key of its own.
  Do("GET", proxy->ThumbURL("/a.mkv", 900, ""));
  EXPECT_EQ(fake_.calls, 2);
}

TEST_F(ThumbsTest, LastWaiterLeavingCancels) {
  auto proxy = Start(share_);
  fake_.hold = true;
  std::string url = proxy->ThumbURL("/a.mkv", 640, "");
  // The raw request needs the path and query without the base, and the port taken from after the
  // base's last colon.
  std::string target = url.substr(proxy->Base().size());
  std::string port = proxy->Base().substr(proxy->Base().rfind(':') + 1);
  {
    // A bare socket is used because leaving this block closes it with the request still
    // unanswered.
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(std::stoi(port))});
    asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"));
    // The flight must exist before the socket closes, or there would be nothing to cancel.
    ASSERT_TRUE(fake_.WaitFor([&] { return fake_.calls >= 1; }));
  }  // The client goes away.
  // hold is still set, so only cancellation can end the extraction: the lost connection ends the
  // request's context, its waiter leaves as the last one, and the flight's context is cancelled.
  EXPECT_TRUE(fake_.WaitFor([&] { return fake_.cancelled >= 1; }));
  // A later request starts again.
  fake_.hold = false;
  EXPECT_EQ(Do("GET", url).status, 200);
  EXPECT_EQ(fake_.calls, 2);
}

TEST_F(ThumbsTest, CloseCancelsExtractions) {
  auto proxy = Start(share_);
  fake_.hold = true;
  // The request blocks for as long as the extractor is held, so it needs its own thread. Its
  // outcome does not matter here.
  std::thread client([&] {
    vesk::HttpClient c{Loopback()};
    vesk::HttpRequest r;
    r.url = proxy->ThumbURL("/a.mkv", 640, "");
    (void)c.Do(ctx_, r);
  });
  ASSERT_TRUE(fake_.WaitFor([&] { return fake_.calls >= 1; }));
  (void)proxy->Close();
  // The client is still waiting, so this cancellation comes from closing the proxy and not from a
  // waiter leaving.
  EXPECT_TRUE(fake_.WaitFor([&] { return fake_.cancelled >= 1; }));
  client.join();
}

// An extraction whose thread cannot start fails its request alone; the frame
// is not left waiting on a task that never ran, so the next request cuts it.
TEST_F(ThumbsTest, NoThreadForAnExtraction) {
  {
    // Tries the refusal once and lifts it at the end of the block, so that the proxy below can
    // still start its threads.
    vesk::testing::NoNewThreads probe;
    if (!probe.active) GTEST_SKIP() << "threads cannot be refused here";
  }
  auto proxy = Start(local_);
  uint16_t port = static_cast<uint16_t>(std::stoi(proxy->Base().substr(proxy->Base().rfind(':') + 1)));
  // Each header line in more must bring its own line ending, as only the closing blank line is
  // added here.
  auto ask = [&](const std::string& url, const std::string& more) {
    return "GET " + url.substr(proxy->Base().size()) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\n" + more + "\r\n";
  };
  const std::string thumb = ask(proxy->ThumbURL("/a.mkv", 640, ""), "Connection: close\r\n");
  vesk::testing::RawConn conn(port);
  // The connection's own thread runs before threads are refused.
  ASSERT_TRUE(conn.Exchange(ask(proxy->FileURL("/a.mkv"), "Range: bytes=0-4\r\n"), "abcde").starts_with("HTTP/1.1 206"));
  std::string refused;
  {
    vesk::testing::NoNewThreads refuse;
    refused = conn.Exchange(thumb);
  }
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
  // The extractor runs only on the new thread, so a refused thread means it was never reached.
  EXPECT_EQ(fake_.calls, 0);
  // Asks for the same frame over a new connection, now that threads can start again.
  std::string later = vesk::testing::RawConn(port).Exchange(thumb);
  EXPECT_TRUE(later.starts_with("HTTP/1.1 200")) << later;
  EXPECT_TRUE(later.ends_with("\xff\xd8jpeg")) << later;
}

// The real extractor reads a share file through the thumbnail stream.
TEST(ThumbsWithLibmpv, FrameOfAShareFile) {
  vesk::testing::TempDir dir("filesource-mpv");
  std::filesystem::copy_file(mpv::testing::ColourClip(), dir.path() + "/clip.mkv");
  auto share = std::make_shared<NetworkLikeFS>(*localfs::NewFS(dir.path(), ""), "webdav", "http://127.0.0.1/dav");
  // Built without a fake extractor, unlike in the fixture, so the whole path through libmpv is
  // used.
  auto proxy = NewRangeProxy(share);
  ASSERT_TRUE(proxy.has_value());
  vesk::HttpClient client{Loopback()};
  vesk::HttpRequest r;
  r.url = (*proxy)->ThumbURL("/clip.mkv", 320, "");
  auto resp = client.Do(vesk::Context(), r);
  ASSERT_TRUE(resp.has_value());
  ASSERT_EQ(resp->status, 200) << resp->body;
  // These two bytes open a JPEG file.
  EXPECT_TRUE(resp->body.starts_with("\xff\xd8"));
}

}  // namespace
}  // namespace orvan::filesource
