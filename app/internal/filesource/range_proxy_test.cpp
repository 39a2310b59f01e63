/*
 * Drives live range proxies over loopback and checks their answers: range arithmetic, error codes,
 * host checks, limits on idle or endless requests, and what Close does to running streams. Most
 * tests share a fixture that lays out a small folder, wraps it as a network share and starts one
 * proxy over it. Requests then go through an HTTP client or, where exact bytes, timing or
 * connection state matter, through raw sockets. Two fake shares, one that stalls and one that
 * never runs dry, get proxies of their own to show how a request is cancelled. The last two tests
 * go through the backend, which hands out proxy URLs for a network share and plain paths for a
 * local folder.
 */
#include "app/internal/filesource/range_proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>
#include <tuple>

#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/test_shares.h"
#include "framework/base/http_client.h"
#include "framework/base/testing/descriptors.h"
#include "framework/base/testing/no_threads.h"
#include "framework/base/testing/raw_http.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::filesource {
namespace {

namespace asio = boost::asio;
using testing::NetworkLikeFS;
using testing::WriteFile;

// Clears the client's proxy setting, so that its requests go straight to 127.0.0.1.
vesk::HttpClientOptions Loopback() {
  vesk::HttpClientOptions o;
  o.proxy = nullptr;
  return o;
}

// One raw exchange, for requests the HTTP client would not send.
std::string RawExchange(uint16_t port, const std::string& request) {
  return vesk::testing::RawConn(port).Exchange(request);
}

uint16_t PortOf(const RangeProxy& p) { return static_cast<uint16_t>(std::stoi(p.Base().substr(p.Base().rfind(':') + 1))); }

class RangeProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/Share";
    // The files hold the letters a to z over and over, so the byte at offset n is 'a' + n % 26.
    // The tests rely on this to tell which part of a file they were sent.
    WriteFile(root_ + "/Movies/A b.mkv", 1000);
    WriteFile(root_ + "/empty.mp4", 0);
    WriteFile(root_ + "/sub.srt", 20);
    local_ = *localfs::NewFS(root_, "");
    // The wrapper makes the local folder pass for an SMB share, counts the calls made to it and
    // can be told to fail a stat.
    share_ = std::make_shared<NetworkLikeFS>(local_, "smb", "smb://127.0.0.1/Share");
    auto p = NewRangeProxy(share_);
    // A fatal check, as the next line dereferences the result and the test bodies use proxy_
    // without looking.
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    proxy_ = *p;
  }

  // Sends one request and waits for its whole answer. An empty |range| sends no Range header at
  // all. A transport failure is recorded as a test failure and yields a blank response, so the
  // caller's checks go on without touching an absent result.
  vesk::HttpResponse Do(std::string method, std::string url, std::string range = "") {
    vesk::HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    if (!range.empty()) r.headers.Set("Range", range);
    auto resp = client_.Do(ctx_, std::move(r));
    EXPECT_TRUE(resp.has_value()) << resp.error().Message();
    return resp ? *resp : vesk::HttpResponse{};
  }

  // Members are destroyed in reverse order: the client goes first, then the fixture's hold on the
  // proxy and the share, and the directory last, so the files outlast the fixture's use of them.
  vesk::testing::TempDir dir_{"filesource-proxy"};
  std::string root_;
  std::shared_ptr<localfs::FS> local_;
  std::shared_ptr<NetworkLikeFS> share_;
  std::shared_ptr<RangeProxy> proxy_;
  vesk::HttpClient client_{Loopback()};
  vesk::Context ctx_;
};

TEST_F(RangeProxyTest, FileURLForm) {
  // The path comes in with a backslash and no leading slash; the URL must carry the share form,
  // "/Movies/A b.mkv", with each slash as %2F and the space as a plus sign.
  std::string url = proxy_->FileURL("Movies\\A b.mkv");
  EXPECT_TRUE(url.starts_with(proxy_->Base() + "/"));
  EXPECT_TRUE(url.ends_with("/file?path=%2FMovies%2FA+b.mkv")) << url;
  // The secret starts after the base and one slash, and is 32 characters long.
  std::string secret = url.substr(proxy_->Base().size() + 1, 32);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto other = NewRangeProxy(share_);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE((*other)->FileURL("/x"), proxy_->FileURL("/x"));
  // A null share is refused when the proxy is made, so no request ever meets one.
  EXPECT_FALSE(NewRangeProxy(nullptr).has_value());
  EXPECT_EQ(NewRangeProxy(nullptr).error().Message(), "filesource: nil RemoteFS");
}

TEST_F(RangeProxyTest, ServesRanges) {
  std::string url = proxy_->FileURL("/Movies/A b.mkv");
  struct Case {
    const char* method;
    const char* range;
    int status;
    const char* content_range;
    // The number of body bytes received, not the Content-Length, hence 0 for the HEAD rows.
    size_t length;
    size_t first_byte;
  };
  // With 1000 bytes, an end past the file is cut to 999, and a suffix counts from the end: -300
  // starts at 1000 - 300 = 700, while -5000 covers the whole file. Of several ranges the first
  // alone is served. An unknown unit is ignored and gives a plain 200, but the unit's case does
  // not matter. A start at or past the end, an empty suffix, a reversed range and a start too big
  // for 64 bits all give 416 with the size, never a wrapped offset.
  constexpr Case kCases[] = {
      {"GET", "", 200, "", 1000, 0},
      {"GET", "bytes=0-", 206, "bytes 0-999/1000", 1000, 0},
      {"GET", "bytes=500-2000", 206, "bytes 500-999/1000", 500, 500},
      {"GET", "bytes=-300", 206, "bytes 700-999/1000", 300, 700},
      {"GET", "bytes=-5000", 206, "bytes 0-999/1000", 1000, 0},
      {"GET", "bytes=0-99,200-299", 206, "bytes 0-99/1000", 100, 0},
      {"GET", "items=0-10", 200, "", 1000, 0},
      {"GET", "BYTES=0-9", 206, "bytes 0-9/1000", 10, 0},
      {"GET", "bytes=1000-", 416, "bytes */1000", 0, 0},
      {"GET", "bytes=-0", 416, "bytes */1000", 0, 0},
      {"GET", "bytes=5-3", 416, "bytes */1000", 0, 0},
      {"GET", "bytes=99999999999999999999-", 416, "bytes */1000", 0, 0},
      {"HEAD", "bytes=10-19", 206, "bytes 10-19/1000", 0, 0},
      {"HEAD", "", 200, "", 0, 0},
  };
  for (const auto& c : kCases) {
    auto r = Do(c.method, url, c.range);
    SCOPED_TRACE(std::string(c.method) + " " + c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range);
    if (c.status == 416) {
      EXPECT_EQ(r.body, "range not satisfiable\n");
      // A refused range has a text body, so the file checks below do not apply to it.
      continue;
    }
    EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.headers.Get("Content-Type"), "video/x-matroska");
    EXPECT_TRUE(r.headers.Get("Last-Modified").ends_with(" GMT"));
    // Fatal, because the check below indexes the body.
    ASSERT_EQ(r.body.size(), c.length);
    if (c.length > 0) {
      // Shows that the body starts at the right offset and not just that it has the right length:
      // for offset 700, 700 % 26 is 24, so the first letter is 'y'.
      EXPECT_EQ(r.body[0], static_cast<char>('a' + c.first_byte % 26));
    }
  }
  // HEAD announces the length that GET would send, 19 - 10 + 1 = 10, though its body is empty.
  EXPECT_EQ(Do("HEAD", url, "bytes=10-19").headers.Get("Content-Length"), "10");
}

TEST_F(RangeProxyTest, EmptyFileAndHeadOpenNothing) {
  // Counts are compared with this starting value, so calls made while the fixture was set up do
  // not matter.
  int before = share_->calls.load();
  // No range can be satisfied in an empty file, yet the answer is 200 with length 0, not 416.
  auto r = Do("GET", proxy_->FileURL("/empty.mp4"), "bytes=5-9");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Length"), "0");
  EXPECT_EQ(share_->calls.load(), before + 1);  // The stat alone.
  Do("HEAD", proxy_->FileURL("/Movies/A b.mkv"));
  // One more call, again the stat: HEAD takes the size from it and does not open the file.
  EXPECT_EQ(share_->calls.load(), before + 2);
}

// Last-Modified names the whole second the file time lies in, before 1970 too.
TEST_F(RangeProxyTest, LastModifiedIsTheSecondOfTheFileTime) {
  struct Case {
    int64_t sec, nsec;
    const char* want;
  };
  // The nanoseconds count forward from the second, also before 1970. So {-1, 500'000'000} is half
  // a second before the epoch and must be named 23:59:59; rounding toward zero would give 00:00:00
  // of the next day. Likewise {-2, 999'999'999} lies just before -1 s and still belongs to second
  // -2.
  constexpr Case kCases[] = {
      {-1, 500'000'000, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {-2, 999'999'999, "Wed, 31 Dec 1969 23:59:58 GMT"},
      {-86'400, 1, "Wed, 31 Dec 1969 00:00:00 GMT"},
      {0, 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1, 500'000'000, "Thu, 01 Jan 1970 00:00:01 GMT"},
  };
  const std::string file = root_ + "/sub.srt";
  for (const auto& c : kCases) {
    // The first entry sets the access time, the second the modification time. Nanoseconds must lie
    // within 0 to 999,999,999, so an earlier time needs a lower second, not a negative fraction.
    const struct timespec times[2] = {{c.sec, c.nsec}, {c.sec, c.nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << c.want;
    EXPECT_EQ(Do("HEAD", proxy_->FileURL("/sub.srt")).headers.Get("Last-Modified"), c.want)
        << c.sec << " s " << c.nsec << " ns";
  }
}

TEST_F(RangeProxyTest, Errors) {
  std::string base = proxy_->FileURL("/x");
  // Keeps the address up to "/file" with the valid secret, so the 400 rows below fail on their
  // path parameter and not on the secret.
  base = base.substr(0, base.find('?'));
  struct Case {
    const char* method;
    std::string url;
    int status;
    std::string body_prefix;
  };
  // The share's root and a path with a broken escape count as no path at all. A wrong secret and
  // an absent one get the same 404 page, so the answer does not tell them apart.
  const Case kCases[] = {
      {"POST", proxy_->FileURL("/sub.srt"), 405, "method not allowed\n"},
      {"GET", base, 400, "missing path\n"},
      {"GET", base + "?path=%2F", 400, "missing path\n"},
      {"GET", base + "?path=%zz", 400, "missing path\n"},
      {"GET", proxy_->FileURL("/Movies"), 400, "is a directory\n"},
      {"GET", proxy_->FileURL("/nope.mkv"), 404, "stat "},
      {"GET", proxy_->Base() + "/" + std::string(32, '0') + "/file?path=%2Fsub.srt", 404, "404 page not found"},
      {"GET", proxy_->Base() + "/file?path=%2Fsub.srt", 404, "404 page not found"},
  };
  for (const auto& c : kCases) {
    auto r = Do(c.method, c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    // Compared as a prefix, as the text after "stat " comes from the file system.
    EXPECT_TRUE(r.body.starts_with(c.body_prefix)) << c.url << ": " << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8") << c.url;
  }
  // A share failure other than a missing file is a bad gateway.
  share_->stat_error = "smb: connection reset";
  auto r = Do("GET", proxy_->FileURL("/sub.srt"));
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "smb: connection reset\n");
}

TEST_F(RangeProxyTest, RefusesForeignHosts) {
  std::string url = proxy_->FileURL("/sub.srt");
  // The request target keeps secret and path and drops scheme and host. It is valid in each row,
  // so a 403 can come from the Host line alone.
  std::string target = url.substr(proxy_->Base().size());
  uint16_t port = PortOf(*proxy_);
  struct Case {
    std::string host_line;
    const char* want_status;
  };
  // The host name is compared without regard to case, but the port must be there and be the
  // proxy's own. A request with no Host line is refused like one with a foreign name.
  const Case kCases[] = {
      {"Host: 127.0.0.1:" + std::to_string(port) + "\r\n", "HTTP/1.1 200"},
      {"Host: LocalHost:" + std::to_string(port) + "\r\n", "HTTP/1.1 200"},
      {"Host: evil.example:" + std::to_string(port) + "\r\n", "HTTP/1.1 403"},
      {"Host: 127.0.0.1\r\n", "HTTP/1.1 403"},
      {"Host: 127.0.0.1:1\r\n", "HTTP/1.1 403"},
      {"", "HTTP/1.1 403"},
  };
  for (const auto& c : kCases) {
    // Connection: close has the server end the connection after its reply instead of waiting for
    // another request.
    std::string reply = RawExchange(port, "GET " + target + " HTTP/1.1\r\n" + c.host_line + "Connection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with(c.want_status)) << c.host_line << reply;
  }
}

// A request target in absolute form reaches the same file as its path.
TEST_F(RangeProxyTest, AbsoluteFormTargets) {
  uint16_t port = PortOf(*proxy_);
  std::string url = proxy_->FileURL("/sub.srt");
  std::string path = url.substr(proxy_->Base().size());
  struct Case {
    std::string target;
    const char* want_status;
  };
  // The scheme may be in capitals. The last row shows that the path is taken out of the absolute
  // form and then judged as usual: without the secret it is a 404.
  const Case kCases[] = {
      {url, "HTTP/1.1 206"},
      {"HTTP://127.0.0.1:" + std::to_string(port) + path, "HTTP/1.1 206"},
      {"http://127.0.0.1:" + std::to_string(port) + "/nothing", "HTTP/1.1 404"},
  };
  for (const auto& c : kCases) {
    std::string reply = RawExchange(port, "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                              "\r\nRange: bytes=0-4\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with(c.want_status)) << c.target << "\n" << reply;
    if (std::string_view(c.want_status).ends_with("206")) {
      // The range 0-4 must be the whole body: five letters right after the blank line, with
      // nothing behind them.
      EXPECT_TRUE(reply.ends_with("\r\n\r\nabcde")) << reply;
    }
  }
}

TEST_F(RangeProxyTest, KeepAliveServesManyRequests) {
  // One client sends all twenty. On a reused connection, a reply with a wrong length would spoil
  // the one after it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Do("GET", proxy_->FileURL("/sub.srt"), "bytes=0-4").body, "abcde");
}

// An idle keep-alive connection must not hold a thread for ever.
TEST_F(RangeProxyTest, IdleConnectionIsClosed) {
  uint16_t port = PortOf(*proxy_);
  std::string target = proxy_->FileURL("/sub.srt").substr(proxy_->Base().size());
  asio::io_context ioc;
  asio::ip::tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  // HTTP/1.1 without Connection: close leaves the connection open after the reply, which is the
  // idle state under test. The temporary string lives until this blocking write returns.
  asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  std::string got;
  boost::system::error_code ec;
  char buf[4096];
  // The reply, then nothing until the server gives up on the next request.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ec && std::chrono::steady_clock::now() < deadline) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    got.append(buf, n);
  }
  // End of file means that the server closed the connection in an orderly way. If the loop stopped
  // at its deadline instead, ec would still be clear and this check would fail.
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200"));
}

// A chunked body whose chunk line or trailer never ends must not be buffered
// whole: the request is read before its secret is looked at, so any local
// program can send one.
TEST_F(RangeProxyTest, EndlessChunkFramingIsCut) {
  uint16_t port = PortOf(*proxy_);
  struct Case {
    const char* what;
    const char* start;
  };
  // The first row opens a chunk of size 1 and starts an extension, the second sends the last chunk
  // and starts a trailer field. Neither line is ever ended, so the padding that follows is all
  // framing and no body, and a limit on the body size would not count it.
  constexpr Case kCases[] = {
      {"chunk extension", "1;"},
      {"trailer", "0\r\nX-Pad: "},
  };
  // 32 MiB, meant to be far more than socket buffers take in, so that a write which succeeds means
  // the proxy went on reading.
  const std::string pad(32 << 20, 'a');
  for (const auto& c : kCases) {
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    asio::write(s,
                asio::buffer("POST /x/file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n" + c.start),
                ec);
    ASSERT_FALSE(ec) << c.what;
    // The write has to fail part way, because the proxy stops reading and drops the connection.
    // The error code overload turns that into a value to check instead of an exception.
    asio::write(s, asio::buffer(pad), ec);
    EXPECT_TRUE(ec) << c.what << ": the proxy read it all";
  }
}

// Every connection's event loop takes descriptors of its own: a proxy that
// runs out of them must wait until some are free again, not end the program.
TEST_F(RangeProxyTest, RunningOutOfDescriptorsOnlyPausesIt) {
  if (!vesk::testing::kExhaustionTestable) GTEST_SKIP() << "needs descriptors the sanitizers would take";
  // Port and request text are prepared while descriptors are still plentiful.
  uint16_t port = PortOf(*proxy_);
  std::string ask = "GET " + proxy_->FileURL("/sub.srt").substr(proxy_->Base().size()) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* what;
    int left;  // Descriptors left free; the connecting side takes one.
  };
  // With one descriptor left, the client's socket takes it and accept fails. With two, accept gets
  // the second and the event loop of the new connection has none.
  constexpr Case kCases[] = {
      {"the accept finds none", 1},
      {"the next connection's loop finds none", 2},
  };
  for (const auto& c : kCases) {
    vesk::testing::ExhaustedDescriptors exhausted(c.left);
    ASSERT_TRUE(exhausted.ok()) << c.what;
    // Connecting works even while the proxy cannot accept: the kernel completes the handshake and
    // keeps the connection in the listen queue.
    vesk::testing::RawConn conn(port);
    // Gives the proxy time to run into the shortage before the descriptors come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(exhausted.Release());
    ASSERT_TRUE(conn.ok()) << c.what;
    const std::string reply = conn.Exchange(ask);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << c.what << ": the waiting connection is served: " << reply;
    // A second connection shows that accepting goes on after the pause, not just that the waiting
    // client was rescued.
    EXPECT_TRUE(RawExchange(port, ask).starts_with("HTTP/1.1 200")) << c.what << ": and so are later ones";
  }
}

// Threads are what every connection, every watched request and the proxy
// itself run on; one that cannot start must cost that connection or that
// proxy, not end the program.
TEST_F(RangeProxyTest, CopesWhenNoThreadCanStart) {
  {
    // Tried once in a scope of its own, so that threads can start again before the requests below.
    vesk::testing::NoNewThreads probe;
    if (!probe.active) GTEST_SKIP() << "threads cannot be refused here";
  }
  uint16_t port = PortOf(*proxy_);
  std::string head = "GET " + proxy_->FileURL("/sub.srt").substr(proxy_->Base().size()) +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nRange: bytes=0-4\r\n";
  const std::string keep = head + "\r\n";
  const std::string last = head + "Connection: close\r\n\r\n";
  struct Case {
    const char* what;
    bool connected_before;  // The connection's own thread already runs.
    const char* want;
  };
  constexpr Case kCases[] = {
      {"a new connection is turned away", false, ""},
      {"a request that cannot be watched is still answered", true, "HTTP/1.1 206"},
  };
  // The connection sits in an optional because it is made either before threads are refused or
  // while they are, depending on the row.
  for (const auto& c : kCases) {
    std::optional<vesk::testing::RawConn> conn;
    if (c.connected_before) {
      conn.emplace(port);
      // This first exchange leaves the connection open with its thread running, so the next
      // request on it needs no new thread for the connection itself.
      ASSERT_TRUE(conn->Exchange(keep, "abcde").starts_with("HTTP/1.1 206")) << c.what;
    }
    std::string reply;
    {
      vesk::testing::NoNewThreads refuse;
      // The kernel accepts the connection by itself; the proxy then has no thread to serve it and
      // closes it without a reply.
      if (!conn) conn.emplace(port);
      reply = conn->Exchange(last);
    }
    // Rules out that an empty reply comes from a connect that failed.
    ASSERT_TRUE(conn->ok()) << c.what;
    // Every string starts with the empty one, so the row that expects no reply needs an exact
    // comparison.
    if (*c.want == '\0') {
      EXPECT_EQ(reply, "") << c.what;
    } else {
      EXPECT_TRUE(reply.starts_with(c.want)) << c.what << ": " << reply;
    }
    EXPECT_TRUE(vesk::testing::RawConn(port).Exchange(last).ends_with("abcde"))
        << c.what << ": and later connections are served";
  }
  // Filled while threads are refused but checked after that scope has ended, so it has to be
  // declared outside.
  std::optional<vesk::Result<std::shared_ptr<RangeProxy>>> started;
  {
    vesk::testing::NoNewThreads refuse;
    started = NewRangeProxy(share_);
  }
  EXPECT_FALSE(started->has_value()) << "a proxy without its accepting thread";
  EXPECT_TRUE(NewRangeProxy(share_).has_value());
}

TEST_F(RangeProxyTest, CloseStopsServing) {
  std::string url = proxy_->FileURL("/sub.srt");
  EXPECT_EQ(Do("GET", url).status, 200);
  EXPECT_TRUE(proxy_->Close().has_value());
  // A second Close must succeed and change nothing.
  EXPECT_TRUE(proxy_->Close().has_value());
  // Drops the kept connection, so the request below has to connect anew and finds nobody
  // listening.
  client_.CloseIdleConnections();
  vesk::HttpRequest r;
  r.url = url;
  EXPECT_FALSE(client_.Do(ctx_, r).has_value());
}

// A reader stuck on a client that never reads must not hold Close up for long.
TEST_F(RangeProxyTest, CloseCutsAStalledStream) {
  WriteFile(root_ + "/big.mkv", 64 << 20);
  uint16_t port = PortOf(*proxy_);
  std::string target = proxy_->FileURL("/big.mkv").substr(proxy_->Base().size());
  asio::io_context ioc;
  asio::ip::tcp::socket s(ioc);
  // Small segments and a small window: the proxy's buffers then hold far less
  // than one chunk of the copy, so once a body byte arrives its write is stuck.
  s.open(asio::ip::tcp::v4());
  // Receive buffer and segment size must be set before connect, as the handshake announces both to
  // the other side; that is why the socket is opened by hand first.
  s.set_option(asio::socket_base::receive_buffer_size(4096));
  const int segment = 536;
  ASSERT_EQ(::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  std::string head;
  char buf[100];
  // The reply has begun, its body too.
  while (head.find("\r\n\r\n") == std::string::npos || head.ends_with("\r\n\r\n"))
    head.append(buf, s.read_some(asio::buffer(buf)));
  // Counts the reply headers too, which make the total slightly larger than the body bytes
  // received.
  size_t got = head.size();
  // Runs on another thread so that the test can put a limit on it. The 30 s are generous against
  // the 2 s that Close grants its requests.
  auto closing = std::async(std::launch::async, [&] { return proxy_->Close(); });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Close waited on the stalled reader";
  auto st = closing.get();
  // Close reports a deadline error when its grace period ran out and it had to cut a request.
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().IsDeadline()) << st.error().Message();
  // The reader was cut, not left to finish: the client reaches the end of the
  // connection well before the end of the file.
  boost::system::error_code ec;
  // Drains what was still in the buffers until the connection ends, by end of file or by reset;
  // both set ec.
  for (char more[1 << 16]; !ec;) got += s.read_some(asio::buffer(more), ec);
  EXPECT_LT(got, size_t{64} << 20) << ec.message();
}

// A share that never answers: opening, or reading once opened, waits for the
// request's context and records that it ended. Closing the stream records it
// too: the proxy closes it only once no read of it waits, and a copy that sees
// its request end first reads nothing at all.
class StalledFS final : public RemoteFS {
 public:
  explicit StalledFS(bool stall_open) : stall_open_(stall_open) {
    // The pair is a context and the function that ends it, used here as a one-time signal: calling
    // mark_gone_ releases those who wait on gone_. Stall and Stream::Close may both call it for
    // one request.
    std::tie(gone_, mark_gone_) = vesk::WithCancel(vesk::Context());
  }
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return "stalled"; }
  config::ServerType Kind() const override { return config::ServerType(config::kServerWebDAV); }
  vesk::Status Ping(const vesk::Context&) override { return vesk::Ok(); }
  std::string RootURL() const override { return "http://127.0.0.1/dav"; }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context&, std::string_view) override { return {}; }
  // Answers at once with a size of 1000, so the request gets past its stat and stalls where the
  // test wants it.
  vesk::Result<Entry> Stat(const vesk::Context&, std::string_view path) override {
    return Entry{std::string(path), "f.mkv", false, 1000, std::nullopt};
  }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view, int64_t) override {
    // Selects the stalling point: here the open itself waits, otherwise the open succeeds and the
    // first read waits.
    if (stall_open_) return vesk::Fail(Stall(ctx));
    return OpenedRange{std::make_unique<Stream>(*this, ctx), 1000};
  }
  bool WaitForCancel() { return gone_.WaitFor(std::chrono::seconds(10)); }

 private:
  class Stream final : public ReadStream {
   public:
    // Keeps a context of its own, because reads come after OpenRange has returned. The share is
    // held by reference and must outlive the stream.
    Stream(StalledFS& fs, vesk::Context ctx) : fs_(fs), ctx_(std::move(ctx)) {}
    vesk::Result<size_t> Read(std::span<char>) override { return vesk::Fail(fs_.Stall(ctx_)); }
    vesk::Status Close() override {
      fs_.mark_gone_();
      return vesk::Ok();
    }

   private:
    StalledFS& fs_;
    vesk::Context ctx_;
  };
  vesk::Error Stall(const vesk::Context& ctx) {
    // Waits 20 s, longer than the 10 s of WaitForCancel. If the request is never cancelled, the
    // test therefore fails before this call gives up, and giving up does not set the signal.
    if (!ctx.WaitFor(std::chrono::seconds(20))) return vesk::Error("stalled");
    mark_gone_();
    // Err() holds a value here because the wait above has seen the context end.
    return *ctx.Err();
  }
  const bool stall_open_;
  vesk::Context gone_;  // Done once a stalled call saw its context end.
  vesk::CancelFunc mark_gone_;
};

// A player that gives up on a stalled share must not leave the share read
// waiting for ever behind it.
TEST(RangeProxyClientGone, EndsTheShareRead) {
  for (bool stall_open : {true, false}) {
    SCOPED_TRACE(stall_open ? "stalled open" : "stalled read");
    auto share = std::make_shared<StalledFS>(stall_open);
    auto proxy = *NewRangeProxy(share);
    uint16_t port = PortOf(*proxy);
    std::string target = proxy->FileURL("/f.mkv").substr(proxy->Base().size());
    {
      // The socket lives in this inner scope; leaving it closes the connection, which is how the
      // player goes away.
      asio::io_context ioc;
      asio::ip::tcp::socket s(ioc);
      s.connect({asio::ip::make_address("127.0.0.1"), port});
      asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nRange: bytes=10-\r\n\r\n"));
      if (!stall_open) {
        char buf[100];
        s.read_some(asio::buffer(buf));  // The headers went out; the body waits on the share.
      } else {
        // A stalled open sends nothing back that could be waited for, so a short pause lets the
        // request reach the share.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    EXPECT_TRUE(share->WaitForCancel());
    // A connection still stuck on the share would make Close cut it and report so.
    auto st = proxy->Close();
    EXPECT_TRUE(st.has_value()) << st.error().Message();
  }
}

// A share whose reads never end and never look at a context, as a local disk's
// do: only the proxy itself can stop a stream from it.
class CeaselessFS final : public RemoteFS {
 public:
  // 2^40 bytes, 1 TiB: too much for the client to reach the end of the file while the test runs.
  static constexpr int64_t kSize = int64_t{1} << 40;
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return "ceaseless"; }
  config::ServerType Kind() const override { return config::ServerType(config::kServerWebDAV); }
  vesk::Status Ping(const vesk::Context&) override { return vesk::Ok(); }
  std::string RootURL() const override { return "http://127.0.0.1/dav"; }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context&, std::string_view) override { return {}; }
  vesk::Result<Entry> Stat(const vesk::Context&, std::string_view path) override {
    return Entry{std::string(path), "f.mkv", false, kSize, std::nullopt};
  }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context&, std::string_view, int64_t) override {
    return OpenedRange{std::make_unique<Stream>(), kSize};
  }

 private:
  class Stream final : public ReadStream {
   public:
    // Fills the whole buffer each time and never returns 0, so the copy sees no end of stream.
    vesk::Result<size_t> Read(std::span<char> buf) override {
      std::fill(buf.begin(), buf.end(), 'x');
      return buf.size();
    }
    vesk::Status Close() override { return vesk::Ok(); }
  };
};

// Close ends a stream that a client is still reading, though the share would
// go on feeding it: the request's context is done, so the copy stops and the
// shutdown has nothing to wait for or cut.
TEST(RangeProxyClose, EndsAStreamTheClientStillReads) {
  auto proxy = *NewRangeProxy(std::make_shared<CeaselessFS>());
  uint16_t port = PortOf(*proxy);
  std::string target = proxy->FileURL("/f.mkv").substr(proxy->Base().size());
  asio::io_context ioc;
  asio::ip::tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  // Used by two threads in turn: the first read below is over before the reader starts, and this
  // thread does not touch the buffer afterwards.
  std::vector<char> buf(1 << 16);
  s.read_some(asio::buffer(buf));  // The reply has begun.
  // The client keeps reading to the end of the connection, however long.
  std::thread reader([&] {
    boost::system::error_code ec;
    while (!ec) s.read_some(asio::buffer(buf), ec);
  });
  auto st = proxy->Close();
  // Not a fatal check, since returning before the join would destroy a running thread object and
  // end the program.
  EXPECT_TRUE(st.has_value()) << st.error().Message();
  reader.join();
}

TEST_F(RangeProxyTest, BackendStreamsThroughTheProxy) {
  auto b = NewBackend(share_, nullptr, "", "", "");
  auto item = b->GetItem(ctx_, "/Movies/A b.mkv");
  ASSERT_TRUE(item.has_value());
  // A copy, so the subtitle is added to the source handed to the plan and not to the item.
  emby::MediaSource source = item->MediaSources[0];
  emby::MediaStream sub;
  sub.Type = "Subtitle";
  sub.IsExternal = true;
  sub.DeliveryUrl = "/sub.srt";
  sub.Index = 100;
  sub.DisplayTitle = "SRT";
  source.MediaStreams.push_back(sub);

  auto plan = b->PlanMPVStreamWithAudio(item->ID, &source, "", "auto", 0, std::nullopt);
  EXPECT_EQ(plan.PlayMethod, "DirectPlay");
  EXPECT_TRUE(plan.URL.ends_with("/file?path=%2FMovies%2FA+b.mkv")) << plan.URL;
  ASSERT_EQ(plan.ExternalSubtitles.size(), 1u);
  EXPECT_EQ(plan.ExternalSubtitles[0].StreamIndex, 100);
  EXPECT_EQ(Do("GET", plan.ExternalSubtitles[0].URL).body.size(), 20u);
  EXPECT_EQ(Do("GET", plan.URL).body.size(), 1000u);

  auto target = b->StreamURL("/Movies/A b.mkv", nullptr, "", "auto", std::nullopt, std::nullopt, 0);
  // Base and secret belong to one proxy, so equal URLs mean that both calls used the same one.
  EXPECT_EQ(target.URL, plan.URL);
  // One proxy per backend, however many ask at once.
  std::vector<std::thread> askers;
  std::vector<std::string> urls(8);
  // Each thread writes its own element, so no lock is needed; i is captured by value because the
  // loop moves on. The results are read after all joins.
  for (int i = 0; i < 8; ++i) askers.emplace_back([&, i] { urls[i] = b->StreamURL("/x", nullptr, "", "", {}, {}, 0).URL; });
  for (auto& t : askers) t.join();
  for (const auto& u : urls) EXPECT_EQ(u, urls[0]);

  // The id lacks its leading slash, and the session id shows it in the share form.
  auto info = b->GetPlaybackInfoWithProfile(ctx_, "Movies/A b.mkv", 0, true);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->PlaySessionID, "/Movies/A b.mkv");
  EXPECT_EQ(info->MediaSources.size(), 1u);

  EXPECT_TRUE(b->ImageURL("/Movies/A b.mkv", "Primary", "/poster.jpg", 0, 0).ends_with("/file?path=%2Fposter.jpg"));
  // A tag that starts with "vthumb:" gives a frame URL instead of a file URL, and its video path
  // comes from the tag, not from the item "/x".
  std::string thumb = b->ImageURL("/x", "Primary", "vthumb:3e8-0:/Movies/A b.mkv", 300, 800);
  EXPECT_NE(thumb.find("/thumb?max=960&path=%2FMovies%2FA+b.mkv&vthumb="), std::string::npos) << thumb;
  EXPECT_EQ(b->ImageURL("/x", "Primary", "", 0, 0), "");

  ASSERT_TRUE(b->Close().has_value());
  // After Close the backend answers with empty values and does not start another proxy.
  EXPECT_EQ(b->ImageURL("/x", "Primary", "/poster.jpg", 0, 0), "");
  EXPECT_EQ(b->PlanMPVStreamWithAudio(item->ID, &source, "", "auto", 0, std::nullopt), emby::MPVStreamPlan{});
  EXPECT_EQ(b->StreamURL("/x", nullptr, "", "", {}, {}, 0).URL, "");
  vesk::HttpRequest r;
  r.url = plan.URL;
  client_.CloseIdleConnections();
  EXPECT_FALSE(client_.Do(ctx_, r).has_value());
}

TEST_F(RangeProxyTest, LocalFolderPlaysLocalPaths) {
  auto b = NewBackend(local_, nullptr, "local", "", "");
  auto item = b->GetItem(ctx_, "/Movies/A b.mkv");
  ASSERT_TRUE(item.has_value());
  emby::MediaSource source = item->MediaSources[0];
  for (const char* path : {"/sub.srt", "/../../outside.srt"}) {
    emby::MediaStream sub;
    sub.Type = "Subtitle";
    sub.IsExternal = true;
    sub.DeliveryUrl = path;
    source.MediaStreams.push_back(sub);
  }
  // The link leads to the directory above the share's root, so "/up/outside.srt" leaves the share
  // without any ".." in its text.
  std::filesystem::create_symlink(dir_.path(), root_ + "/up");
  source.MediaStreams[1].DeliveryUrl = "/up/outside.srt";
  auto plan = b->PlanMPVStreamWithAudio(item->ID, &source, "", "auto", 0, std::nullopt);
  EXPECT_EQ(plan.URL, root_ + "/Movies/A b.mkv");
  // Just the subtitle inside the folder is kept, and like the video it is given as a plain local
  // path.
  ASSERT_EQ(plan.ExternalSubtitles.size(), 1u);
  EXPECT_EQ(plan.ExternalSubtitles[0].URL, root_ + "/sub.srt");
}

}  // namespace
}  // namespace orvan::filesource
