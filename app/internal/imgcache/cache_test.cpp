/*
 * Runs the image cache against a local fixture HTTP server and a temporary folder, and checks the
 * key functions on their own without either. The helpers encode small pictures, plant files with
 * chosen ages and hold a reply back, so that a test can act while a download is under way. Caches
 * opened by Make within one test share a folder as long as sub_ stays the same, which is how a
 * second cache comes to read what the first wrote. Tests that race against a load first wait for
 * something visible, such as a waiter count or the number of requests arrived, and only then
 * cancel, clear or close. Background results are seen by joining a thread, by waiting on a
 * condition variable or by polling with an upper bound.
 */
#include "app/internal/imgcache/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/image_encode.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::imgcache {
namespace {

using vesk::testing::FixtureServer;
using vesk::testing::TempDir;

// Fills all four samples of a pixel with 0x80, alpha included, so the picture is half transparent;
// OpaquePicturesAreMarked relies on that. A 40 by 20 picture takes 3200 sample bytes.
std::string Png(int w, int h) {
  vesk::testing::PNGDesc desc;
  desc.w = w;
  desc.h = h;
  desc.samples.assign(static_cast<size_t>(w * h * 4), 0x80);
  auto v = vesk::testing::EncodePNG(desc);
  return std::string(v.begin(), v.end());
}

// Three bytes a pixel and no alpha, so a bitmap decoded from it has to come out opaque.
std::string Jpeg(int w, int h) {
  std::vector<uint8_t> pix(static_cast<size_t>(w * h * 3), 0x40);
  auto v = vesk::testing::EncodeJPEG(w, h, pix, TJPF_RGB);
  return std::string(v.begin(), v.end());
}

// Moves access and modification time back by |age|, in whole seconds. With AT_SYMLINK_NOFOLLOW a
// link is aged itself and not its target. A failing ASSERT leaves only this helper: the test is
// marked as failed but goes on.
void SetAge(const std::string& path, std::chrono::seconds age) {
  struct timespec ts[2];
  const auto t = std::chrono::system_clock::now() - age;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  ts[0].tv_sec = ts[1].tv_sec = s;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the bytes
// can be read on return. The parent folder must exist already. An empty string still creates a
// file, of length zero.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses lstat, so any kind of entry counts, a symbolic link with no target included.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Digests written out from the texts by another tool, so a wrong canonical
// form or a wrong digest length shows here.
TEST(CacheKey, MatchesDigestOfCanonicalText) {
  struct Case {
    const char* url;
    int64_t size;
    const char* want;
  };
  const Case kCases[] = {
      {"http://h:8096/Items/1/Images/Primary?maxWidth=300&api_key=abc&quality=90", 300,
       "6c78cef92098708b03ba616e413ed777"},
      {"http://h:8096/Items/1/Images/Primary?quality=90&api_key=zzz&maxWidth=300&api_key=q", 300,
       "6c78cef92098708b03ba616e413ed777"},
      {"http://h/i?b=1&API_KEY=x", 10, "763bff3d545bf44e89740a71cefc81c0"},
      {"http://h/i?api_key=x", 5, "9a3491fb5417b3e3dcb46f227002dee4"},
      {"http://h/i?b=2&a=&b=1", 7, "b172030758fb9925e372493046249329"},
      {"http://h/i?q=a%20b%2a", 3, "643c06c2e8af7602b88099d2b0d134d9"},
      {"http://h/i?a=1#frag", 2, "621cd3b952db2c5f8950b031d52ede29"},
      {"http://127.0.0.1:4567/p/thumb?vthumb=%20abc%20&x=1", 320, "9ff4eb0efe442d834f8586743f2591b7"},
      {"http://[::1]:9/q/thumb?vthumb=abc", 320, "9ff4eb0efe442d834f8586743f2591b7"},
      {"http://LOCALHOST/thumb?vthumb=abc&vthumb=other", 320, "9ff4eb0efe442d834f8586743f2591b7"},
      {"http://10.0.0.1/thumb?vthumb=abc", 320, "a37d4e5596707ab60518c7e6db256a47"},
      {"http://127.0.0.1/thumb?vthumb=%20", 1, "b4645cde8158c30d1f18511efd9ae095"},
  };
  for (const auto& c : kCases) EXPECT_EQ(cacheKey(c.url, c.size), c.want) << c.url;
}

TEST(CacheKey, DiskKeySharedByEverySizeOfALoopbackThumbnail) {
  const std::string a = "http://127.0.0.1:1111/x/thumb?vthumb=abc";
  const std::string b = "http://localhost:2222/y/z/thumb?vthumb=abc";
  // The two memory keys are made from different sizes, 100 and 900, and from different hosts,
  // ports and paths, yet both lead to one file: only the thumbnail id counts for the disk.
  EXPECT_EQ(diskCacheKey(a, cacheKey(a, 100)), "4d8a35f970c34c41c8108ede641f7d98");
  EXPECT_EQ(diskCacheKey(b, cacheKey(b, 900)), "4d8a35f970c34c41c8108ede641f7d98");
  const std::string plain = "http://h/i";
  EXPECT_EQ(diskCacheKey(plain, cacheKey(plain, 480)), "70dc4b559684ef8af02907823635021d");
}

TEST(CacheKey, OddUrlsNeverCrashAndAreStable) {
  const char* kUrls[] = {"", " ", "::not a url", "http://[::1", "http://h/%zz?%zz=1", "http://h/i?a=%", "%",
                         "http://h/thumb?vthumb", "http://h/i?&&&=&"};
  // Text that does not parse as a URL must still give a full key of 32 characters, because the key
  // becomes a file name and a map key with no error path in between.
  for (const char* u : kUrls) {
    EXPECT_EQ(cacheKey(u, 1).size(), 32u) << u;
    EXPECT_EQ(cacheKey(u, 1), cacheKey(u, 1)) << u;
  }
}

// A query pair that cannot be decoded is no reason to forget it: two images
// whose URLs differ only there must not share a key, and with it a picture
// and a file.
TEST(CacheKey, UndecodableQueryPairsStillTellImagesApart) {
  struct Case {
    const char* a;
    const char* b;
  };
  // Rows two and four set an undecodable pair against no pair at all, the other three against a
  // different undecodable pair. Dropping such pairs would fail every row, and replacing them all
  // with one common marker would still fail rows one, three and five.
  const Case kCases[] = {
      {"http://h/i?x=1;2", "http://h/i?x=1;3"},
      {"http://h/i?x=1;2", "http://h/i"},
      {"http://h/i?name=%zz1", "http://h/i?name=%zz2"},
      {"http://h/i?w=300&tag=100%", "http://h/i?w=300"},
      {"http://h/i?%zz=1", "http://h/i?%zz=2"},
  };
  for (const auto& c : kCases) {
    EXPECT_NE(cacheKey(c.a, 300), cacheKey(c.b, 300)) << c.a << " / " << c.b;
    EXPECT_NE(blurredCacheKey(c.a, 560, 4), blurredCacheKey(c.b, 560, 4)) << c.a << " / " << c.b;
  }
}

TEST(BlurredCacheKey, NormalisedWithoutLoopbackRule) {
  EXPECT_EQ(blurredCacheKey("http://h/i?b=2&api_key=z&a=1", 560, 4), "7d67022e72eb15b8dd0e344df5367edd");
  EXPECT_EQ(blurredCacheKey(" http://127.0.0.1/x/thumb?vthumb=abc", 560, 4), "6e83c329ef381f57b42087e094314c46");
}

TEST(DefaultDiskDir, UnderUserCacheFolder) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
  // environment changes.
  std::string saved = old ? old : "";
  ::setenv("XDG_CACHE_HOME", "/tmp/cachehome", 1);
  // An EXPECT and not an ASSERT, so that a mismatch still reaches the line that restores the
  // variable for the tests that follow.
  EXPECT_EQ(DefaultDiskDir(), "/tmp/cachehome/vesk-emby/images");
  // A variable that was not set before is removed again, not set to an empty text, which would be
  // a different state.
  if (old) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
}

// A route's answer held until the test lets it go. The state is shared with
// the server's threads, which may still be answering after the test body has
// returned, so nothing they touch lives on the test's stack.
struct heldReply {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::string body;
  // Atomic because tests poll it without taking m. It counts requests that reached the handler,
  // whether they are still held or already answered.
  std::atomic<int> arrived{0};
  // Opens the gate for good: requests that arrive later pass straight through until hold() closes
  // it again. The notification comes after the lock is dropped, so a woken handler does not at
  // once block on m.
  void let() {
    {
      std::lock_guard lk(m);
      release = true;
    }
    cv.notify_all();
  }
  // Affects only requests that check the gate from now on. Nobody needs waking, because closing
  // the gate cannot satisfy a waiting handler.
  void hold() {
    std::lock_guard lk(m);
    release = false;
  }
};

std::shared_ptr<heldReply> holdRoute(FixtureServer& server, const std::string& path, std::string body) {
  auto held = std::make_shared<heldReply>();
  held->body = std::move(body);
  server.On("GET", path).Handle([held](const vesk::testing::RecordedRequest&) {
    // Counted before the wait, so once a test reads n here, n requests have reached the server
    // and, with the gate closed, are being held.
    ++held->arrived;
    std::unique_lock lk(held->m);
    // After 20 seconds the wait gives up and the reply is sent anyway, so a test that fails before
    // let() does not block the server's thread for ever. Deadlines in tests that need the reply to
    // stay held must be shorter than this.
    held->cv.wait_for(lk, std::chrono::seconds(20), [&] { return held->release; });
    return vesk::testing::Reply::Text(200, held->body);
  });
  return held;
}

// Gives a test its own server, client and temporary folder. Members are destroyed in reverse
// order, so the client and the server go before dir_, and caches held in a test's local variables
// are gone before all of them.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = FixtureServer::Start();
    client_ = std::make_shared<vesk::HttpClient>();
  }
  // Passes both limits on unchanged, so a capacity or budget of 0 reaches the cache and selects
  // its own rule: 420 images, or no byte budget. The 260 here is merely the default of this
  // helper.
  std::unique_ptr<Cache> Make(int capacity = 260, int64_t budget = kDefaultMemoryBudget) {
    return Cache::New(client_, Folder(), capacity, budget);
  }
  // A non-empty sub_ has to begin with "/" and be set before Make, for example "/case1" for
  // ".../images/case1". A cache keeps the folder it was given, so changing sub_ later redirects
  // only the helpers that call Folder().
  std::string Folder() const { return dir_.path() + "/images" + sub_; }
  // Builds the path with the real key functions, so these tests follow the key rules and do not
  // check them. |size| is taken as given: for a load of size 0 the path has to be asked for with
  // 480.
  std::string ImgPath(const std::string& url, int64_t size) {
    return Folder() + "/" + diskCacheKey(url, cacheKey(url, size)) + ".img";
  }
  std::string sub_;
  TempDir dir_;
  std::unique_ptr<FixtureServer> server_;
  std::shared_ptr<vesk::HttpClient> client_;
};

TEST_F(CacheTest, LoadsDecodesKeepsAndReusesDisk) {
  auto& route = server_->On("GET", "/a.png").Body(Png(40, 20), "image/png");
  const std::string url = server_->Url("/a.png?api_key=secret");
  {
    auto cache = Make();
    EXPECT_EQ(cache->Peek(url, 10), nullptr);
    auto bmp = cache->Load(vesk::Context::Background(), url, 10);
    ASSERT_TRUE(bmp.has_value()) << bmp.error().Message();
    // The 40 by 20 source is fitted to a width of 10 with its proportions kept, hence a height of
    // 5.
    EXPECT_EQ((*bmp)->w, 10);
    EXPECT_EQ((*bmp)->h, 5);
    EXPECT_EQ(server_->LastRequest().Header("Accept"), "image/webp,image/jpeg,image/png,*/*;q=0.8");
    // Compares pointers: a URL that differs only in its token finds the very same bitmap object,
    // not an equal copy.
    EXPECT_EQ(cache->Peek(server_->Url("/a.png?api_key=other"), 10), *bmp);
    EXPECT_EQ(cache->Peek(url, 480), nullptr);
    EXPECT_TRUE(Exists(ImgPath(url, 10)));
    // Size 0 loads the key of 480; Peek takes the size as given.
    ASSERT_TRUE(cache->Load(vesk::Context::Background(), url, 0).has_value());
    EXPECT_NE(cache->Peek(url, 480), nullptr);
    EXPECT_EQ(cache->Peek(url, 0), nullptr);
    // Sizes 10 and 480 of an ordinary URL have separate disk files, so each load sent one request;
    // the Peek calls in between sent none.
    EXPECT_EQ(route.Hits(), 2);
  }
  // The first cache was destroyed at the end of the block and its memory list with it, so this one
  // can answer without a request only from the file.
  auto cache = Make();
  ASSERT_TRUE(cache->Load(vesk::Context::Background(), url, 10).has_value());
  EXPECT_EQ(route.Hits(), 2) << "a disk hit sends no request";
}

// The modification time stands for the last use; it is refreshed at most
// once an hour.
TEST_F(CacheTest, DiskHitRefreshesOldTimesOnly) {
  server_->On("GET", "/t.png").Body(Png(4, 4), "image/png");
  const std::string url = server_->Url("/t.png");
  struct Case {
    std::chrono::seconds age;
    bool refreshed;
  };
  constexpr Case kCases[] = {{std::chrono::seconds(2 * 3600), true}, {std::chrono::seconds(30 * 60), false}};
  for (const auto& c : kCases) {
    // Every load uses a new cache that is destroyed at the end of the statement. A cache that
    // lived on would answer the second load from memory and never touch the file whose time is
    // being checked.
    ASSERT_TRUE(Make()->Load(vesk::Context::Background(), url, 4).has_value());
    const std::string path = ImgPath(url, 4);
    SetAge(path, c.age);
    ASSERT_TRUE(Make()->Load(vesk::Context::Background(), url, 4).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    // Ten minutes lies clear of both outcomes. The file aged two hours must come back with an age
    // near zero, while the one aged 30 minutes must still show its 30 minutes, because less than
    // an hour had passed.
    EXPECT_EQ(age < std::chrono::minutes(10), c.refreshed) << c.age.count();
  }
}

TEST_F(CacheTest, NotFoundIsRememberedPerSizeForFiveMinutes) {
  auto& route = server_->On("GET", "/gone.png").Status(404).Body("no");
  auto cache = Make();
  auto t = Cache::SteadyClock::now();
  // The clock moves only when the test adds to t, so no real waiting is involved. The two error
  // texts tell an answer from the server apart from one given out of the remembered mark, and the
  // hit count confirms it.
  cache->SetClockForTesting([&t] { return t; });
  const std::string url = server_->Url("/gone.png");
  const auto ctx = vesk::Context::Background();
  EXPECT_EQ(cache->Load(ctx, url, 100).error().Message(), "image HTTP 404");
  EXPECT_EQ(cache->Load(ctx, url, 100).error().Message(), "image not found (cached)");
  EXPECT_EQ(route.Hits(), 1);
  // The mark made for size 100 does not cover size 200, which asks the server once for itself.
  EXPECT_EQ(cache->Load(ctx, url, 200).error().Message(), "image HTTP 404");
  EXPECT_EQ(route.Hits(), 2);
  // Moves 301 seconds on, one second past the lifetime of a mark, so the next load has to send a
  // request again.
  t += std::chrono::minutes(5) + std::chrono::seconds(1);
  EXPECT_EQ(cache->Load(ctx, url, 100).error().Message(), "image HTTP 404");
  EXPECT_EQ(route.Hits(), 3);
  cache->ClearMemory();
  EXPECT_EQ(cache->Load(ctx, url, 200).error().Message(), "image HTTP 404");
}

TEST_F(CacheTest, BadAnswersFailAndLeaveNoFile) {
  // The pixels come after the cap, so the cut body cannot decode.
  auto chunks = vesk::testing::SplitPNG([] {
    auto p = Png(8, 8);
    return std::vector<uint8_t>(p.begin(), p.end());
  }());
  // The filler chunk goes in right after the header chunk and is itself as long as the cap. Its
  // type begins with a lower-case letter, which in PNG means that a decoder may skip it, so the
  // whole body would be a valid picture and the failure comes from the cut alone.
  chunks.insert(chunks.begin() + 1, vesk::testing::PNGChunk{"zzPd", std::vector<uint8_t>(kMaxImageBytes, 7)});
  const auto big_png = vesk::testing::JoinPNG(chunks);
  const std::string big(big_png.begin(), big_png.end());
  // A PNG begins with an 8-byte signature, a 4-byte length and a 4-byte chunk type, so offset 16
  // holds the highest byte of the big-endian width.
  std::string declared_huge = Png(1, 1);
  // Width in the header set to 2^30: the decoder refuses it.
  declared_huge[16] = 0x40;
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string want_prefix;  // empty: any decoder error
  };
  // The first two rows fail on the status, the others only in the decoder although the status is
  // 200. In the truncated row 60 bytes are enough for the 33 bytes of signature and header, so the
  // size is readable and the pixels are not.
  const Case kCases[] = {
      {"/e500", 500, "oops", "image HTTP 500"},
      {"/e410", 410, "", "image HTTP 410"},
      {"/html", 200, "<html>hi</html>", ""},
      {"/trunc", 200, Png(30, 30).substr(0, 60), ""},
      {"/big", 200, big, ""},
      {"/huge", 200, declared_huge, ""},
  };
  auto cache = Make();
  for (const auto& c : kCases) {
    server_->On("GET", c.path).Status(c.status).Body(c.body, "image/png");
    const std::string url = server_->Url(c.path);
    auto r = cache->Load(vesk::Context::Background(), url, 64);
    ASSERT_FALSE(r.has_value()) << c.path;
    if (!c.want_prefix.empty()) {
      EXPECT_EQ(r.error().Message(), c.want_prefix) << c.path;
    }
    EXPECT_FALSE(Exists(ImgPath(url, 64))) << c.path;
  }
  // Stats counts ".dl-" temporaries as well as images, so zero means that the failed loads left no
  // half-written download behind either.
  EXPECT_EQ(cache->Stats().DiskFiles, 0);
  EXPECT_EQ(cache->MemoryBytes(), 0);
}

TEST_F(CacheTest, BodyIsCutAtTheCap) {
  std::string big(static_cast<size_t>(kMaxImageBytes) + 5, 'z');
  server_->On("GET", "/big").Body(big);
  auto cache = Make();
  // Calls the fetch step directly, since Load would fail on bytes that are no picture. Five bytes
  // over the cap must give exactly the cap: an overlong body is shortened, not refused, and
  // turning it down is left to the decoder.
  auto f = cache->fetchRawBytes(vesk::Context::Background(), server_->Url("/big"), "k", 0);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(static_cast<int64_t>(f->bytes.size()), kMaxImageBytes);
}

// An error page is drained no further than an image body: one that goes on
// past the cap (here it stalls just beyond it) must not hold the load until
// the caller gives up, nor be gathered in memory.
TEST_F(CacheTest, ErrorBodyIsDrainedOnlyUpToTheCap) {
  // The page is 1 MiB longer than the cap and the server stalls 64 KiB past the cap. A client that
  // stops reading at the cap never notices the stall; one that wants the end of the page waits for
  // bytes that do not come.
  std::string page(static_cast<size_t>(kMaxImageBytes) + (1 << 20), 'e');
  server_->On("GET", "/endless")
      .Status(404)
      .Body(page)
      .StallAfter(static_cast<size_t>(kMaxImageBytes) + (64 << 10));
  auto cache = Make();
  // A hang guard only: the rest of the page never comes, so a load that waits
  // for it ends with the caller's deadline.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), std::chrono::seconds(30));
  auto r = cache->Load(ctx, server_->Url("/endless"), 64);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "image HTTP 404");
  EXPECT_FALSE(ctx.Done()) << "the load waited for the rest of the error page";
  // The 404 is remembered even though its body was not read to the end.
  EXPECT_EQ(cache->Load(ctx, server_->Url("/endless"), 64).error().Message(), "image not found (cached)");
  cancel();
}

// Planted entries that are not regular files must be misses, never opened
// blocking or followed.
TEST_F(CacheTest, ForeignFolderEntriesAreMisses) {
  server_->On("GET", "/p.png").Body(Png(4, 4), "image/png");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  // The file outside the folder is 9 by 9 and the server's picture 4 by 4, so the width of the
  // result tells which of them was read.
  const std::string target = dir_.path() + "/elsewhere.png";
  WriteFile(target, Png(9, 9));
  const Case kCases[] = {
      {"empty", [](const std::string& p) { WriteFile(p, ""); }},
      {"dir", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
      {"symlink", [&target](const std::string& p) { (void)::symlink(target.c_str(), p.c_str()); }},
  };
  int size = 1;
  for (const auto& c : kCases) {
    auto cache = Make();
    const std::string url = server_->Url("/p.png");
    // A new size for each case gives a new key and path, so an entry planted earlier cannot affect
    // a later case. The cache is made before planting because the test never creates the folder
    // itself.
    const std::string path = ImgPath(url, ++size);
    c.plant(path);
    auto r = cache->Load(vesk::Context::Background(), url, size);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
    // The sizes run 2, 3, 4, 5 and the expected widths 2, 3, 4, 4, as a 4-pixel picture is not
    // enlarged. The symbolic link comes last with size 5, where following it to the 9-pixel file
    // would give 5.
    EXPECT_EQ((*r)->w, std::min(4, size)) << c.name << ": the planted entry was read";
  }
}

TEST_F(CacheTest, ConcurrentLoadsJoinAndLastLeaverCancels) {
  auto held = holdRoute(*server_, "/slow.png", Png(8, 8));
  auto cache = Make();
  const std::string url = server_->Url("/slow.png");
  // Polls for at most 2000 times 5 ms, about ten seconds, and returns the last count seen, so the
  // caller's assertion reports the real number when the wait runs out.
  auto wait_waiters = [&](int n) {
    for (int i = 0; i < 2000 && cache->WaitersForTesting(url, 8) != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cache->WaitersForTesting(url, 8);
  };

  auto [ctx_a, cancel_a] = vesk::WithCancel(vesk::Context::Background());
  vesk::Result<BitmapPtr> ra{nullptr}, rb{nullptr};
  // The context is copied into a capture of its own because a structured binding cannot be
  // captured directly before C++20.
  std::thread a([&, ctx = ctx_a] { ra = cache->Load(ctx, url, 8); });
  std::thread b([&] { rb = cache->Load(vesk::Context::Background(), url, 8); });
  // Cancelling before both callers are registered would prove nothing: the first could end its
  // load alone and the second would then start a new one.
  ASSERT_EQ(wait_waiters(2), 2);
  cancel_a();
  a.join();
  EXPECT_TRUE(ra.error().IsCancelled());
  EXPECT_EQ(wait_waiters(1), 1);
  held->let();
  b.join();
  ASSERT_TRUE(rb.has_value());
  // One request for two callers shows that they shared a download, and that the first one leaving
  // did not restart or end it for the second.
  EXPECT_EQ(held->arrived.load(), 1);

  // Both leave: the load ends and the next one starts afresh.
  cache->ClearAll();
  // The gate is still open from the first round. With memory and disk cleared and the gate closed,
  // the next loads must go to the server and stay there until both callers have left.
  held->hold();
  auto [ctx_c, cancel_c] = vesk::WithCancel(vesk::Context::Background());
  auto [ctx_d, cancel_d] = vesk::WithCancel(vesk::Context::Background());
  vesk::Result<BitmapPtr> rc{nullptr}, rd{nullptr};
  std::thread c([&, ctx = ctx_c] { rc = cache->Load(ctx, url, 8); });
  std::thread d([&, ctx = ctx_d] { rd = cache->Load(ctx, url, 8); });
  ASSERT_EQ(wait_waiters(2), 2);
  cancel_c();
  cancel_d();
  c.join();
  d.join();
  EXPECT_TRUE(rc.error().IsCancelled());
  EXPECT_TRUE(rd.error().IsCancelled());
  EXPECT_EQ(cache->WaitersForTesting(url, 8), 0);
  held->let();
  // Close waits for the loaders, so after it no late answer can still put the image in memory and
  // the Peek below is final.
  cache->Close();
  EXPECT_EQ(cache->Peek(url, 8), nullptr);
}

TEST_F(CacheTest, ClearMemoryDuringLoadDeliversButKeepsNothing) {
  auto held = holdRoute(*server_, "/c.png", Png(8, 8));
  auto cache = Make();
  const std::string url = server_->Url("/c.png");
  vesk::Result<BitmapPtr> r{nullptr};
  std::thread t([&] { r = cache->Load(vesk::Context::Background(), url, 8); });
  for (int i = 0; i < 2000 && cache->WaitersForTesting(url, 8) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The clear falls between the start of the load and its answer. The caller still gets its image,
  // but it must not enter the list, or a picture requested before the clear would turn up again
  // after it.
  cache->ClearMemory();
  held->let();
  t.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(*r, nullptr);
  EXPECT_EQ(cache->Peek(url, 8), nullptr);
}

TEST_F(CacheTest, CloseEndsLoadsAndRepeats) {
  // The server stays silent for five minutes, so a prompt return of the load can come only from
  // Close.
  server_->On("GET", "/stall").StallBeforeHeaders(std::chrono::minutes(5));
  auto cache = Make();
  const std::string url = server_->Url("/stall");
  vesk::Result<BitmapPtr> r{nullptr};
  std::thread t([&] { r = cache->Load(vesk::Context::Background(), url, 8); });
  for (int i = 0; i < 2000 && cache->WaitersForTesting(url, 8) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cache->Close();
  t.join();
  EXPECT_TRUE(r.error().IsCancelled());
  cache->Close();
  cache->Close();
  EXPECT_TRUE(cache->Load(vesk::Context::Background(), url, 8).error().IsCancelled());
  // An empty URL is reported as such even on a closed cache: the argument is checked before the
  // closed state.
  EXPECT_EQ(cache->Load(vesk::Context::Background(), "", 8).error().Message(), "empty image URL");
}

// A count alone lets a few hundred large bitmaps hold gigabytes.
TEST_F(CacheTest, MemoryListHoldsCountAndByteBudget) {
  server_->On("GET", "/m/*").Body(Jpeg(64, 64), "image/jpeg");
  // A 32 by 32 bitmap takes 4096 bytes and the budget is twice that. The third image would bring
  // the total to 12288, so the oldest one leaves; the count limit of 10 plays no part.
  const int64_t one = 32 * 32 * 4;
  auto cache = Make(10, 2 * one);
  const auto ctx = vesk::Context::Background();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache->Load(ctx, server_->Url("/m/" + std::to_string(i)), 32));
  EXPECT_EQ(cache->MemoryBytes(), 2 * one);
  EXPECT_EQ(cache->Stats().MemImages, 2);
  EXPECT_EQ(cache->Peek(server_->Url("/m/0"), 32), nullptr);
  EXPECT_NE(cache->Peek(server_->Url("/m/2"), 32), nullptr);
  // Larger than the whole budget: handed out, not kept, nothing evicted.
  auto big = cache->Load(ctx, server_->Url("/m/big"), 64);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ((*big)->w, 64);
  EXPECT_EQ(cache->Peek(server_->Url("/m/big"), 64), nullptr);
  EXPECT_EQ(cache->Stats().MemImages, 2);

  // The reverse case: no byte budget and room for two images, so here the count alone evicts.
  auto counted = Make(2, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(counted->Load(ctx, server_->Url("/m/" + std::to_string(i)), 16));
  EXPECT_EQ(counted->Stats().MemImages, 2);
  EXPECT_EQ(counted->ClearMemory(), 2);
  EXPECT_EQ(counted->MemoryBytes(), 0);
  EXPECT_EQ(Make(0)->Stats().MemCapacity, 420);
}

TEST_F(CacheTest, ClearDiskDuringDownloadWritesNothing) {
  auto held = holdRoute(*server_, "/d.png", Png(8, 8));
  auto cache = Make();
  const std::string url = server_->Url("/d.png");
  vesk::Result<BitmapPtr> r{nullptr};
  std::thread t([&] { r = cache->Load(vesk::Context::Background(), url, 8); });
  for (int i = 0; i < 2000 && cache->WaitersForTesting(url, 8) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Memory and disk are treated alike when cleared during a load: the waiting caller is served,
  // but the bytes of a download begun before the clear are not written afterwards. Otherwise a
  // folder just emptied would fill again.
  cache->ClearDisk();
  held->let();
  t.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(cache->Stats().DiskFiles, 0);
}

TEST_F(CacheTest, BlurredVariants) {
  auto& route = server_->On("GET", "/b.jpg").Body(
      [] {
        // EXIF orientation 6 asks the viewer to turn the picture by a quarter. The stored 40 by 20
        // therefore appears as 20 by 40 when the tag is followed, so the dimensions show which
        // path a bitmap took.
        auto j = vesk::testing::WithExifOrientation(vesk::testing::EncodeJPEG(40, 20, std::vector<uint8_t>(40 * 20 * 3, 90), TJPF_RGB), 6);
        return std::string(j.begin(), j.end());
      }(),
      "image/jpeg");
  auto cache = Make();
  const auto ctx = vesk::Context::Background();
  const std::string url = server_->Url("/b.jpg");
  auto blurred = cache->LoadBlurred(ctx, url, 0, 4);
  ASSERT_TRUE(blurred.has_value()) << blurred.error().Message();
  // As stored, not turned upright.
  EXPECT_EQ((*blurred)->w, 40);
  EXPECT_EQ((*blurred)->h, 20);
  EXPECT_EQ(cache->PeekBlurred(url, 480, 4), *blurred);
  // Unlike Peek, PeekBlurred maps size 0 to the default of 480, as the load does.
  EXPECT_EQ(cache->PeekBlurred(url, 0, 4), *blurred);
  // Making the variant reads the plain image's bytes but does not put the plain bitmap in memory.
  EXPECT_EQ(cache->Peek(url, 480), nullptr);
  auto plain = cache->LoadBlurred(ctx, url, 480, 0);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)->w, 20);
  EXPECT_EQ((*plain)->h, 40);
  EXPECT_EQ(cache->Peek(url, 480), *plain);
  EXPECT_EQ(route.Hits(), 1) << "the variant shares the plain image's file";

  server_->On("GET", "/nf").Status(404);
  const std::string nf = server_->Url("/nf");
  EXPECT_EQ(cache->LoadBlurred(ctx, nf, 560, 4).error().Message(), "image HTTP 404");
  // The failed blurred load left its not-found mark under the plain key, so the plain image and
  // other radii of the same size are all answered from that one mark.
  EXPECT_EQ(cache->Load(ctx, nf, 560).error().Message(), "image not found (cached)");
  EXPECT_EQ(cache->LoadBlurred(ctx, nf, 560, 2).error().Message(), "image not found (cached)");
  server_->On("GET", "/bad").Body("<html>", "text/html");
  EXPECT_FALSE(cache->LoadBlurred(ctx, server_->Url("/bad"), 560, 4).has_value());
  EXPECT_FALSE(Exists(ImgPath(server_->Url("/bad"), 560)));
  cache->Close();
  EXPECT_TRUE(cache->LoadBlurred(ctx, url, 560, 4).error().IsCancelled());
  EXPECT_EQ(cache->LoadBlurred(ctx, "", 560, 4).error().Message(), "empty image URL");
}

// The renderer leaves out what an opaque picture hides, so the mark must be
// right both ways: set for pictures without transparency, never for others.
TEST_F(CacheTest, OpaquePicturesAreMarked) {
  vesk::testing::PNGDesc rgb;
  rgb.w = 6;
  rgb.h = 4;
  // Colour type 2 is RGB without alpha in the PNG format, hence three samples a pixel below.
  rgb.color = 2;
  rgb.samples.assign(6 * 4 * 3, 0x70);
  const auto rgbPng = vesk::testing::EncodePNG(rgb);
  server_->On("GET", "/o.jpg").Body(Jpeg(12, 8), "image/jpeg");
  server_->On("GET", "/o.png").Body(std::string(rgbPng.begin(), rgbPng.end()), "image/png");
  server_->On("GET", "/t.png").Body(Png(12, 8), "image/png");
  struct Case {
    const char* path;
    int radius;
    bool want;
  };
  // Radius 0 takes the plain path and radius 3 the blurring one, so each picture is tested on
  // both. The mark must survive the blur for opaque sources and must not appear through it for the
  // transparent one.
  const Case cases[] = {
      {"/o.jpg", 0, true}, {"/o.jpg", 3, true}, {"/o.png", 0, true},
      {"/o.png", 3, true}, {"/t.png", 0, false}, {"/t.png", 3, false},
  };
  auto cache = Make();
  for (const Case& c : cases) {
    auto bmp = cache->LoadBlurred(vesk::Context::Background(), server_->Url(c.path), 8, c.radius);
    ASSERT_TRUE(bmp.has_value()) << c.path << " " << bmp.error().Message();
    ASSERT_TRUE((*bmp)->img);
    EXPECT_EQ((*bmp)->img->Opaque(), c.want) << c.path << " radius " << c.radius;
  }
}

TEST_F(CacheTest, LogoSetsAreStoredUpToSixtyFour) {
  server_->On("GET", "/logo/*").Body(Png(30, 10), "image/png");
  auto cache = Make();
  const auto ctx = vesk::Context::Background();
  auto first = cache->LoadLogo(ctx, server_->Url("/logo/0"), 0);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(cache->PeekLogo(server_->Url("/logo/0"), 720), *first);
  EXPECT_EQ(cache->LoadLogo(ctx, server_->Url("/logo/0"), 720).value(), *first);
  // Together with set 0 this makes exactly 64 sets, and the first must still be there. The 65th,
  // loaded next, is kept while set 0 is gone.
  for (int i = 1; i < 64; ++i) ASSERT_TRUE(cache->LoadLogo(ctx, server_->Url("/logo/" + std::to_string(i)), 720));
  EXPECT_NE(cache->PeekLogo(server_->Url("/logo/0"), 720), nullptr);
  ASSERT_TRUE(cache->LoadLogo(ctx, server_->Url("/logo/64"), 720));
  EXPECT_EQ(cache->PeekLogo(server_->Url("/logo/0"), 720), nullptr);
  EXPECT_NE(cache->PeekLogo(server_->Url("/logo/64"), 720), nullptr);
  EXPECT_EQ(cache->LoadLogo(ctx, "", 720).error().Message(), "empty logo URL");
  server_->On("GET", "/nologo").Status(404);
  EXPECT_EQ(cache->LoadLogo(ctx, server_->Url("/nologo"), 720).error().Message(), "image HTTP 404");
  // A logo's 404 is marked under the plain key of the same size, so an ordinary load of it sends
  // no request.
  EXPECT_EQ(cache->Load(ctx, server_->Url("/nologo"), 720).error().Message(), "image not found (cached)");
  // Returns 0 although logo sets are dropped here: the number covers plain images only, and none
  // was loaded.
  EXPECT_EQ(cache->ClearMemory(), 0);
  EXPECT_EQ(cache->PeekLogo(server_->Url("/logo/64"), 720), nullptr);
  EXPECT_EQ(cache->MemoryBytes(), 0);
}

// Logo sets count against the byte budget; plain images go first, then the
// whole logo map.
TEST_F(CacheTest, LogoSetsCountAgainstTheBudget) {
  server_->On("GET", "/l").Body(Png(30, 10), "image/png");
  server_->On("GET", "/p").Body(Png(20, 20), "image/png");
  // A 30 by 10 logo with 10 pixels added on every side is 50 by 30, which makes 6000 bytes a
  // variant and 12000 for the two. The plain image takes 1600.
  const int64_t logo = 2 * (50 * 30 * 4);  // dark and light share the margin of 10 here
  const int64_t plain = 20 * 20 * 4;
  auto cache = Make(10, logo + plain);
  const auto ctx = vesk::Context::Background();
  ASSERT_TRUE(cache->Load(ctx, server_->Url("/p"), 20));
  auto set = cache->LoadLogo(ctx, server_->Url("/l"), 720);
  ASSERT_TRUE(set.has_value());
  EXPECT_LE(cache->MemoryBytes(), logo + plain);
  const int64_t held = cache->MemoryBytes();
  EXPECT_GT(held, 0);
  auto tight = Make(10, plain);
  ASSERT_TRUE(tight->Load(ctx, server_->Url("/p"), 20));
  ASSERT_TRUE(tight->LoadLogo(ctx, server_->Url("/l"), 720));
  EXPECT_EQ(tight->PeekLogo(server_->Url("/l"), 720), nullptr) << "larger than the whole budget";
  EXPECT_NE(tight->Peek(server_->Url("/p"), 20), nullptr);

  // Logos that fill the budget by themselves make room among themselves: the
  // plain image stays and so does the newest set.
  auto unbounded = Make(10, 0);
  // With no byte budget the set is certain to be kept, so the memory count right after it is the
  // true cost of one set, from which the next budget is made.
  ASSERT_TRUE(unbounded->LoadLogo(ctx, server_->Url("/l"), 720));
  const int64_t one_set = unbounded->MemoryBytes();
  // Needed for the budget below to mean anything. Two sets exceed the plain image plus one and a
  // half sets only if half a set is larger than the plain image; otherwise everything would fit
  // and nothing would have to leave.
  ASSERT_GT(one_set, 2 * plain);
  server_->On("GET", "/l2").Body(Png(30, 10), "image/png");
  auto crowded = Make(10, plain + one_set * 3 / 2);
  ASSERT_TRUE(crowded->Load(ctx, server_->Url("/p"), 20));
  ASSERT_TRUE(crowded->LoadLogo(ctx, server_->Url("/l"), 720));
  ASSERT_TRUE(crowded->LoadLogo(ctx, server_->Url("/l2"), 720));
  EXPECT_NE(crowded->Peek(server_->Url("/p"), 20), nullptr);
  EXPECT_NE(crowded->PeekLogo(server_->Url("/l2"), 720), nullptr);
  EXPECT_EQ(crowded->PeekLogo(server_->Url("/l"), 720), nullptr);
  EXPECT_EQ(crowded->MemoryBytes(), plain + one_set);
}

// A plain image loaded while logo sets hold most of the budget is kept: older
// plain images go first, then the logo map, never the image just loaded.
TEST_F(CacheTest, ImageLoadedBesideLogosIsKept) {
  server_->On("GET", "/l").Body(Png(30, 10), "image/png");
  server_->On("GET", "/old").Body(Png(20, 20), "image/png");
  server_->On("GET", "/new").Body(Png(20, 20), "image/png");
  const int64_t plain = 20 * 20 * 4;
  const auto ctx = vesk::Context::Background();
  auto unbounded = Make(10, 0);
  ASSERT_TRUE(unbounded->LoadLogo(ctx, server_->Url("/l"), 720));
  const int64_t one_set = unbounded->MemoryBytes();
  struct Case {
    const char* name;
    int64_t budget;  // beside one logo set
    bool old_first;  // a plain image is loaded before the logo
    bool want_old;
    bool want_logo;
  };
  // A plain image takes 1600 bytes. In the first row 800 are free beside the logo set, so the new
  // image fits only without it. In the second 2400 are free: the old and new images need 3200,
  // dropping the old one brings that to 1600, and the logo set can stay.
  const Case kCases[] = {
      {"room for the new image only once the logos go", plain / 2, false, false, false},
      {"room for the new image once the older one goes", plain * 3 / 2, true, false, true},
  };
  for (const auto& c : kCases) {
    // The row's index names a folder of its own for the case, so its images are downloaded afresh
    // and not found on disk.
    sub_ = std::string("/") + std::to_string(&c - kCases);
    auto cache = Make(10, one_set + c.budget);
    if (c.old_first) {
      ASSERT_TRUE(cache->Load(ctx, server_->Url("/old"), 20)) << c.name;
    }
    ASSERT_TRUE(cache->LoadLogo(ctx, server_->Url("/l"), 720)) << c.name;
    auto got = cache->Load(ctx, server_->Url("/new"), 20);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(cache->Peek(server_->Url("/new"), 20), *got) << c.name;
    EXPECT_EQ(cache->Peek(server_->Url("/old"), 20) != nullptr, c.want_old) << c.name;
    EXPECT_EQ(cache->PeekLogo(server_->Url("/l"), 720) != nullptr, c.want_logo) << c.name;
    EXPECT_EQ(cache->MemoryBytes(), plain + (c.want_logo ? one_set : 0)) << c.name;
    EXPECT_EQ(cache->Stats().MemImages, 1) << c.name;
  }
}

// A logo load runs in the caller's task; Close ends it as it ends the cache's
// own loads, so its answer arriving afterwards is neither kept nor written.
TEST_F(CacheTest, CloseEndsALogoLoadUnderWay) {
  auto held = holdRoute(*server_, "/late-logo.png", Png(30, 10));
  auto cache = Make();
  const std::string url = server_->Url("/late-logo.png");
  vesk::Result<std::shared_ptr<const LogoSet>> r{nullptr};
  std::thread t([&] { r = cache->LoadLogo(vesk::Context::Background(), url, 720); });
  // Waits for the request to arrive and not for a waiter count, because a logo load runs in the
  // caller's task and is not entered among the loads that callers can join.
  for (int i = 0; i < 2000 && held->arrived.load() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(held->arrived.load(), 1);
  cache->Close();
  // Released only after Close has returned, so the answer, if it is still read at all, meets a
  // cache that is already closed.
  held->let();
  t.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().IsCancelled()) << r.error().Message();
  EXPECT_EQ(cache->PeekLogo(url, 720), nullptr);
  EXPECT_EQ(cache->Stats().DiskFiles, 0);
  EXPECT_TRUE(cache->LoadLogo(vesk::Context::Background(), url, 720).error().IsCancelled());
}

TEST_F(CacheTest, AsyncLoadsDeliverLeaveAndMayClose) {
  auto held = holdRoute(*server_, "/as.png", Png(8, 8));
  auto cache = Make();
  const std::string url = server_->Url("/as.png");
  struct Got {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    std::optional<vesk::Result<BitmapPtr>> r;
  };
  auto got = std::make_shared<Got>();
  auto [ctx_gone, cancel_gone] = vesk::WithCancel(vesk::Context::Background());
  std::atomic<int> gone_calls{0};
  cache->LoadAsync(ctx_gone, url, 8, [&gone_calls](vesk::Result<BitmapPtr>) { ++gone_calls; });
  cache->LoadAsync(vesk::Context::Background(), url, 8, [got](vesk::Result<BitmapPtr> r) {
    std::lock_guard lk(got->m);
    ++got->calls;
    got->r = std::move(r);
    got->cv.notify_all();
  });
  // No polling is needed: LoadAsync has registered its waiter by the time it returns. The same
  // holds for cancel_gone below, which has withdrawn its waiter when it returns.
  EXPECT_EQ(cache->WaitersForTesting(url, 8), 2);
  cancel_gone();
  EXPECT_EQ(cache->WaitersForTesting(url, 8), 1);
  held->let();
  {
    std::unique_lock lk(got->m);
    got->cv.wait_for(lk, std::chrono::seconds(20), [&] { return got->calls > 0; });
    ASSERT_EQ(got->calls, 1);
    ASSERT_TRUE(got->r->has_value());
  }
  EXPECT_EQ(gone_calls.load(), 0);

  // A memory hit answers on the calling thread.
  bool hit = false;
  // A plain local bool is enough because the callback has finished before LoadAsync returns. It
  // also shows that the image was in memory by the time the earlier callback had been called.
  cache->LoadAsync(vesk::Context::Background(), url, 8, [&hit](vesk::Result<BitmapPtr> r) { hit = r.has_value(); });
  EXPECT_TRUE(hit);

  // A callback that closes the cache returns.
  server_->On("GET", "/close.png").Body(Png(3, 3), "image/png");
  auto closed = std::make_shared<std::atomic<bool>>(false);
  Cache* raw = cache.get();
  cache->LoadBlurredAsync(vesk::Context::Background(), server_->Url("/close.png"), 3, 1,
                          [raw, closed](vesk::Result<BitmapPtr>) {
                            raw->Close();
                            *closed = true;
                          });
  // May overtake the load or follow it, so the callback ignores its result and only records that
  // it ran. In either order this Close has to wait for the loader's task, callback included, while
  // the Close inside the callback must not wait for the task it runs in.
  cache->Close();
  EXPECT_TRUE(closed->load()) << "Close returned before the callback ran";
}

// Two loads whose callbacks both close the cache at the same time: neither
// may wait for the other's task.
TEST_F(CacheTest, CallbacksOfTwoLoadsMayBothClose) {
  auto first = holdRoute(*server_, "/c1.png", Png(3, 3));
  auto second = holdRoute(*server_, "/c2.png", Png(3, 3));
  auto cache = Make();
  struct Both {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    int closed = 0;
  };
  auto both = std::make_shared<Both>();
  Cache* raw = cache.get();
  // Each callback waits until the other has arrived too, so that both are inside their loader
  // tasks when they close. The lock is dropped before Close; held across it, it would keep the
  // other callback from going on.
  auto close_when_both = [raw, both](vesk::Result<BitmapPtr>) {
    {
      std::unique_lock lk(both->m);
      ++both->arrived;
      both->cv.notify_all();
      both->cv.wait_for(lk, std::chrono::seconds(10), [&] { return both->arrived == 2; });
    }
    raw->Close();
    std::lock_guard lk(both->m);
    ++both->closed;
    both->cv.notify_all();
  };
  cache->LoadAsync(vesk::Context::Background(), server_->Url("/c1.png"), 3, close_when_both);
  cache->LoadAsync(vesk::Context::Background(), server_->Url("/c2.png"), 3, close_when_both);
  first->let();
  second->let();
  std::unique_lock lk(both->m);
  if (!both->cv.wait_for(lk, std::chrono::seconds(20), [&] { return both->closed == 2; })) {
    // The two callbacks are stuck waiting for each other; the cache cannot be
    // destroyed under them.
    (void)cache.release();
    FAIL() << "the closing callbacks waited for each other";
  }
}

// Loads started together while the cache's only worker sits idle: each needs a
// worker of its own, so a quick image is not held up behind a slow download.
TEST_F(CacheTest, LoadsStartedTogetherDoNotQueueBehindASlowOne) {
  auto slow = holdRoute(*server_, "/slow-one.png", Png(3, 3));
  server_->On("GET", "/warm.png").Body(Png(3, 3), "image/png");
  server_->On("GET", "/quick.png").Body(Png(3, 3), "image/png");
  struct Got {
    std::mutex m;
    std::condition_variable cv;
    bool quick = false;
  };
  // Several rounds: the two loads must both be handed out before the idle
  // worker wakes for the first, which a round may miss.
  for (int round = 0; round < 5; ++round) {
    // A new folder for each round, since a file left by the last round would answer the slow load
    // from disk and it would no longer be slow.
    sub_ = "/round" + std::to_string(round);
    auto cache = Make();
    ASSERT_TRUE(cache->Load(vesk::Context::Background(), server_->Url("/warm.png"), 3).has_value());
    // The worker that ran it goes back to waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slow->hold();
    auto got = std::make_shared<Got>();
    cache->LoadAsync(vesk::Context::Background(), server_->Url("/slow-one.png"), 3, [](vesk::Result<BitmapPtr>) {});
    cache->LoadAsync(vesk::Context::Background(), server_->Url("/quick.png"), 3, [got](vesk::Result<BitmapPtr> r) {
      std::lock_guard lk(got->m);
      got->quick = r.has_value();
      got->cv.notify_all();
    });
    bool quick = false;
    {
      std::unique_lock lk(got->m);
      // Five seconds is well below the 20 for which the slow route holds its reply, so a quick
      // load queued behind it cannot finish in time by luck.
      quick = got->cv.wait_for(lk, std::chrono::seconds(5), [&] { return got->quick; });
    }
    // The slow reply is released and the cache closed before the assertion, so a failing round
    // does not leave a load hanging.
    slow->let();
    cache->Close();
    ASSERT_TRUE(quick) << "round " << round << ": the quick load waited for the slow one";
  }
}

// Twelve downloads run at once and the rest wait for a slot; a load whose
// image is already on disk takes no slot and must not wait behind them.
TEST_F(CacheTest, DiskHitsDoNotWaitBehindQueuedDownloads) {
  auto held = holdRoute(*server_, "/queued/*", Png(3, 3));
  auto& kept_route = server_->On("GET", "/kept.png").Body(Png(3, 3), "image/png");
  auto cache = Make();
  const std::string kept = server_->Url("/kept.png");
  ASSERT_TRUE(cache->Load(vesk::Context::Background(), kept, 3).has_value());
  // Drops the bitmap but leaves the file, so the load further down has to go through the disk
  // lookup of a loader.
  cache->ClearMemory();
  // Twice as many loads as there are slots: 12 occupy them and 12 more queue up, which is the
  // crowd the disk hit has to get past.
  for (int i = 0; i < 24; ++i) {
    cache->LoadAsync(vesk::Context::Background(), server_->Url("/queued/" + std::to_string(i)), 3,
                     [](vesk::Result<BitmapPtr>) {});
  }
  for (int i = 0; i < 2000 && held->arrived.load() < 12; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held->arrived.load(), 12);
  // A hang guard only: the held downloads never end on their own before it.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), std::chrono::seconds(10));
  auto r = cache->Load(ctx, kept, 3);
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(kept_route.Hits(), 1);
  // Still 12 after the disk hit, so it neither used a slot nor let a queued download start.
  EXPECT_EQ(held->arrived.load(), 12);
  cancel();
  held->let();
  cache->Close();
}

struct Planted {
  const char* name;
  int64_t size;
  std::chrono::seconds age;
};

class PruneTest : public CacheTest {
 protected:
  // Call it after Make, as it does not create the folder. The age is set after the bytes are
  // written, because writing would set the modification time to now again.
  void Plant(const std::vector<Planted>& files) {
    for (const auto& f : files) {
      const std::string p = Folder() + "/" + f.name;
      WriteFile(p, std::string(static_cast<size_t>(f.size), 'b'));
      SetAge(p, f.age);
    }
  }
  // The expected lists in these tests are in sorted order, so the comparisons need List to return
  // the names sorted.
  std::vector<std::string> Left() { return dir_.List("/images" + sub_); }
};

constexpr auto kMin = std::chrono::seconds(60);
constexpr auto kDay = std::chrono::seconds(86400);

TEST_F(PruneTest, Table) {
  struct Case {
    const char* name;
    int64_t quota;
    int64_t days;
    std::vector<Planted> files;
    std::vector<std::string> left;
    int removed;
    int64_t freed;
  };
  // In the first row 1600 bytes stand against a target of 900: the two oldest files go, 1200 and
  // then 800 remain, and the pass stops. With a quota of one byte, ninety percent rounded down to
  // 0 would delete both files, yet the newest must stay. The last row shows that a limit in days
  // too large to convert to seconds must not overflow into deleting everything.
  const Case kCases[] = {
      {"quota to ninety percent",
       1000,
       0,
       {{"a.img", 400, 4 * kMin}, {"b.img", 400, 3 * kMin}, {"c.img", 400, 2 * kMin}, {"d.img", 400, kMin}},
       {"c.img", "d.img"},
       2,
       800},
      {"quota of one byte", 1, 0, {{"a.img", 1, 2 * kMin}, {"b.img", 1, kMin}}, {"b.img"}, 1, 1},
      {"age only",
       0,
       30,
       {{"old.img", 5, 31 * kDay}, {"new.img", 5, 29 * kDay}, {".dl-x.tmp", 5, 6 * kMin}, {".dl-y.tmp", 5, kMin},
        {"old.txt", 5, 90 * kDay}, {"x.IMG", 5, 90 * kDay}},
       {".dl-y.tmp", "new.img", "old.txt", "x.IMG"},
       2,
       10},
      {"no limits still clears stale temporaries",
       0,
       0,
       {{"old.img", 5, 900 * kDay}, {".dl-x.tmp", 5, 6 * kMin}},
       {"old.img"},
       1,
       5},
      {"huge limits saturate",
       INT64_MAX,
       INT64_MAX,
       {{"old.img", 5, 900 * kDay}},
       {"old.img"},
       0,
       0},
  };
  int n = 0;
  for (const auto& c : kCases) {
    sub_ = "/case" + std::to_string(++n);
    auto cache = Make();
    Plant(c.files);
    ::mkdir((Folder() + "/sub.img").c_str(), 0755);
    cache->SetLimits(c.quota, c.days);
    auto r = cache->Prune();
    EXPECT_EQ(r.Removed, c.removed) << c.name;
    EXPECT_EQ(r.Freed, c.freed) << c.name;
    EXPECT_EQ(r.Failed, 0) << c.name;
    EXPECT_FALSE(r.Err.has_value()) << c.name;
    auto want = c.left;
    // The folder named like an image must survive every case and must not count as removed or
    // failed.
    want.push_back("sub.img");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Left(), want) << c.name;
  }
}

// A file someone else deleted after the listing frees its bytes all the same,
// so the pass does not go on to delete newer files to make up for it.
TEST_F(PruneTest, FileGoneBeforeItsDeletionCountsAsFreed) {
  struct Case {
    const char* name;
    int64_t quota;
    int64_t days;
    std::vector<Planted> files;
    std::string gone;
    std::vector<std::string> left;
    int removed;
  };
  // In the first row a.img vanishes but its 400 bytes still come off 1600; deleting b.img then
  // leaves 800, below the target of 900, and c.img stays. In the second the expired file is the
  // one that vanishes, leaving 1200, so only a.img has to go. Without that subtraction one more
  // file would be lost in each row.
  const Case kCases[] = {
      {"oldest gone under the quota",
       1000,
       0,
       {{"a.img", 400, 4 * kMin}, {"b.img", 400, 3 * kMin}, {"c.img", 400, 2 * kMin}, {"d.img", 400, kMin}},
       "a.img",
       {"c.img", "d.img"},
       1},
      {"expired file gone",
       1000,
       30,
       {{"old.img", 400, 31 * kDay}, {"a.img", 400, 3 * kMin}, {"b.img", 400, 2 * kMin}, {"c.img", 400, kMin}},
       "old.img",
       {"b.img", "c.img"},
       1},
  };
  int n = 0;
  for (const auto& c : kCases) {
    sub_ = "/gone" + std::to_string(++n);
    auto cache = Make();
    Plant(c.files);
    const std::string gone = Folder() + "/" + c.gone;
    // The hook runs after the listing and just before the deletion, so Prune has already counted
    // the file when it finds it gone.
    cache->SetBeforePruneRemoveForTesting([gone](const std::string& path) {
      if (path == gone) ::unlink(path.c_str());
    });
    cache->SetLimits(c.quota, c.days);
    auto r = cache->Prune();
    EXPECT_EQ(r.Removed, c.removed) << c.name;
    // Removed and Freed report only what the pass deleted itself; the vanished file lowers the
    // running total but appears in neither.
    EXPECT_EQ(r.Freed, 400 * c.removed) << c.name;
    EXPECT_EQ(r.Failed, 0) << c.name;
    EXPECT_EQ(Left(), c.left) << c.name;
  }
}

TEST_F(PruneTest, SetLimitsClampsAndStatsReport) {
  struct Case {
    int64_t bytes, days;
    int64_t want_bytes;
    int want_days;
  };
  // Negative limits become 0, which means no limit. The age is kept as an int, so a larger number
  // of days stops at INT_MAX and does not wrap round.
  constexpr Case kCases[] = {
      {-5, -3, 0, 0}, {512 << 20, 30, 512 << 20, 30}, {INT64_MAX, INT64_MAX, INT64_MAX, INT_MAX}};
  auto cache = Make();
  for (const auto& c : kCases) {
    cache->SetLimits(c.bytes, c.days);
    auto s = cache->Stats();
    EXPECT_EQ(s.MaxDiskBytes, c.want_bytes) << c.bytes;
    EXPECT_EQ(s.MaxAgeDays, c.want_days) << c.days;
  }
}

TEST_F(PruneTest, ClearDiskSkipsYoungTemporariesAndStatsCountBoth) {
  auto cache = Make();
  Plant({{"a.img", 10, kMin}, {".dl-new.tmp", 7, kMin}, {".dl-old.tmp", 3, 10 * kMin}, {"other", 100, kMin}});
  auto s = cache->Stats();
  // The image and both temporaries count, 10 + 7 + 3 = 20 bytes; the file with a foreign name does
  // not.
  EXPECT_EQ(s.DiskFiles, 3);
  EXPECT_EQ(s.DiskBytes, 20);
  EXPECT_EQ(s.DiskDir, dir_.path() + "/images");
  auto r = cache->ClearAll();
  EXPECT_EQ(r.Removed, 2);
  // The one-minute-old temporary may belong to a download still being written, so it is passed
  // over and reported as skipped. The image and the old temporary give the 13 bytes freed.
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_EQ(r.Freed, 13);
  EXPECT_EQ(Left(), (std::vector<std::string>{".dl-new.tmp", "other"}));
}

TEST_F(PruneTest, MissingFolderAndNoFolder) {
  auto cache = Make();
  ::rmdir((dir_.path() + "/images").c_str());
  auto r = cache->Prune();
  EXPECT_EQ(r.Removed, 0);
  EXPECT_FALSE(r.Err.has_value());
  EXPECT_EQ(cache->Stats().DiskFiles, 0);
}

// The 64th file moved into place starts a prune when a limit is set.
TEST_F(PruneTest, SixtyFourWritesStartAPrune) {
  server_->On("GET", "/w/*").Body(Png(2, 2), "image/png");
  auto cache = Make();
  Plant({{"stale.img", 5, 40 * kDay}});
  cache->SetLimits(0, 30);
  const auto ctx = vesk::Context::Background();
  // Each URL is new, so each load writes one file. After 63 writes no prune may have run, although
  // the planted file is already ten days over the limit.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(cache->Load(ctx, server_->Url("/w/" + std::to_string(i)), 2));
  EXPECT_TRUE(Exists(dir_.path() + "/images/stale.img"));
  ASSERT_TRUE(cache->Load(ctx, server_->Url("/w/63"), 2));
  const std::string stale = dir_.path() + "/images/stale.img";
  // The prune runs in a task of its own, so the deletion may come some time after the 64th load
  // has returned.
  for (int i = 0; i < 2000 && Exists(stale); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(Exists(stale));
}

// A prune asked for while the task is on its way out is still run, not left
// for the next 64 writes.
TEST_F(PruneTest, PruneAskedForAsTheTaskEndsStillRuns) {
  server_->On("GET", "/w/*").Body(Png(2, 2), "image/png");
  auto cache = Make();
  cache->SetLimits(0, 30);
  struct gate {
    std::mutex m;
    std::condition_variable cv;
    bool ending = false;
    bool asked = false;
    bool fired = false;
  };
  auto g = std::make_shared<gate>();
  cache->SetPruneTaskEndingForTesting([g] {
    std::unique_lock lk(g->m);
    // Only the first ending is held up. Later passes through the hook return at once, so the prune
    // under test can finish.
    if (g->fired) return;
    g->fired = true;
    g->ending = true;
    g->cv.notify_all();
    g->cv.wait_for(lk, std::chrono::seconds(20), [&] { return g->asked; });
  });
  const auto ctx = vesk::Context::Background();
  int next = 0;
  const auto write64 = [&] {
    // next keeps counting across calls, so the second round uses 64 new URLs. Repeated ones would
    // be answered from memory, write nothing and ask for no prune.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(cache->Load(ctx, server_->Url("/w/" + std::to_string(next++)), 2));
  };
  write64();
  {
    std::unique_lock lk(g->m);
    ASSERT_TRUE(g->cv.wait_for(lk, std::chrono::seconds(20), [&] { return g->ending; }));
  }
  const std::string stale = Folder() + "/stale.img";
  // Planted only once the first task has found nothing more to do and is held in the hook, so
  // nothing but a further prune can remove it. The 64 writes that follow ask for that prune while
  // the task is still on its way out.
  Plant({{"stale.img", 5, 40 * kDay}});
  write64();
  {
    std::lock_guard lk(g->m);
    g->asked = true;
  }
  g->cv.notify_all();
  for (int i = 0; i < 2000 && Exists(stale); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(Exists(stale));
  cache->Close();
}

}  // namespace
}  // namespace orvan::imgcache
