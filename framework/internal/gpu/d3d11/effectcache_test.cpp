/*
 * Checks the cache with real files in temporary folders and a fake compiler, so no device or
 * shader compiler is needed. The first tests call the file functions directly, with containers
 * made by Dxbc. Those after them build an effectCache around FakeCompiler, whose counters show how
 * often and how many at once it ran, and whose hold flag freezes compiles so that a test can look
 * at a known state. A held compile must be released before anything joins or waits for it. The
 * last test uses the process-wide cache.
 */
#include "framework/internal/gpu/d3d11/effectcache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>

#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/no_threads.h"

namespace vesk::gpu::d3d11 {
namespace {

namespace fs = std::filesystem;

// A DXBC container of |n| bytes whose size field says |size|.
Bytes Dxbc(size_t n, uint32_t size, uint8_t fill = 0) {
  Bytes b(n, fill);
  if (n >= 4) std::copy_n("DXBC", 4, b.begin());
  if (n >= 28) {
    // Bytes 24 to 27 hold the size, lowest byte first: 400 is 0x190 and gives 0x90, 0x01, 0, 0. A
    // 31-byte container still gets its field, so the 31-byte case below is refused for its length
    // alone.
    for (int i = 0; i < 4; i++) b[24 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return b;
}

Bytes Dxbc(size_t n) { return Dxbc(n, static_cast<uint32_t>(n)); }

// A compiler that makes a valid container from the text's length and counts
// its calls; it can be held until released.
struct FakeCompiler {
  std::atomic<int> calls{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> fail{false};

  // The returned function keeps a pointer to this object, so a test declares the FakeCompiler
  // before the cache: the cache is then destroyed first, and its workers are joined while the
  // counters still exist.
  Compiler Fn() {
    return [this](std::string_view text, std::string_view entry, std::string_view profile) -> Result<Bytes> {
      EXPECT_EQ(entry, "effectps");
      EXPECT_EQ(profile, "ps_4_0");
      calls++;
      const int now = ++running;
      // Raises most to now unless it is already as high. A failed exchange reloads m, so the loop
      // ends as soon as another thread has stored an equal or larger value.
      int m = most.load();
      while (now > m && !most.compare_exchange_weak(m, now)) {
      }
      while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      running--;
      if (fail) return Fail(Error("d3d11: cannot compile the effectps shader: bad"));
      // The size is 32 to 38 bytes, so the container passes the header check; a text of 48
      // characters gives 32 + 6 = 38. The fill of 1 tells compiled bytes from the ones a test
      // writes itself.
      return Dxbc(32 + text.size() % 7, static_cast<uint32_t>(32 + text.size() % 7), 1);
    };
  }
};

void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(EffectCacheFiles, ValidityOfWhatIsRead) {
  testing::TempDir dir("vesk-effect");
  const std::string p = dir.path() + "/x.dxbc";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool valid;
  };
  const Case kCases[] = {
      {"32 bytes", [&] { WriteBytes(p, Dxbc(32)); }, true},
      {"31 bytes", [&] { WriteBytes(p, Dxbc(31, 31)); }, false},
      {"empty", [&] { WriteBytes(p, {}); }, false},
      {"wrong magic", [&] { Bytes b = Dxbc(40); b[0] = 'X'; WriteBytes(p, b); }, false},
      {"size field too large", [&] { WriteBytes(p, Dxbc(40, 41)); }, false},
      {"size field too small", [&] { WriteBytes(p, Dxbc(40, 39)); }, false},
      {"truncated", [&] { Bytes b = Dxbc(400); b.resize(100); WriteBytes(p, b); }, false},
      // Larger than the whole cache may be: not even read in full.
      {"oversized", [&] { WriteBytes(p, Dxbc(static_cast<size_t>(kEffectCacheBytes) + 1, 0)); }, false},
      {"a folder", [&] { fs::create_directory(p); }, false},
      {"a dangling link", [&] { fs::create_symlink(dir.path() + "/nowhere", p); }, false},
      {"missing", [] {}, false},
  };
  for (const Case& c : kCases) {
    std::error_code ec;
    // The case before may have left a folder or a link under the name, which writing a file would
    // not replace.
    fs::remove_all(p, ec);
    c.make();
    EXPECT_EQ(readEffectCode(p).has_value(), c.valid) << c.name;
  }
}

TEST(EffectCacheFiles, ReadTouchesTheFile) {
  testing::TempDir dir("vesk-effect");
  const std::string p = dir.path() + "/x.dxbc";
  WriteBytes(p, Dxbc(64));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(p, old);
  ASSERT_TRUE(readEffectCode(p).has_value());
  // The file was set 24 hours back, so anything later than 23 hours ago proves the touch, with
  // ample room for coarse file times.
  EXPECT_GT(fs::last_write_time(p), old + std::chrono::hours(1));
}

TEST(EffectCacheFiles, TrimOldestFirst) {
  const int64_t mib = 1 << 20;
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;  // Oldest first.
    std::vector<bool> kept;
  };
  // The limit itself is allowed: five files of 8 MiB make 40, and removing one leaves exactly 32.
  // In the third case the 1-byte file alone is the excess. In the last, 33 MiB drops to 3 with the
  // first removal, so both newer files stay.
  const Case kCases[] = {
      {"40 MiB to 32", {8 * mib, 8 * mib, 8 * mib, 8 * mib, 8 * mib}, {false, true, true, true, true}},
      {"exactly 32 MiB stays", {16 * mib, 16 * mib}, {true, true}},
      {"one byte over", {1, 16 * mib, 16 * mib}, {false, true, true}},
      {"big old one goes first", {30 * mib, 1 * mib, 2 * mib}, {false, true, true}},
  };
  for (const Case& c : kCases) {
    testing::TempDir dir("vesk-effect");
    const auto now = fs::file_time_type::clock::now();
    for (size_t i = 0; i < c.sizes.size(); i++) {
      const std::string p = dir.path() + "/" + std::to_string(i) + ".dxbc";
      { std::ofstream(p, std::ios::binary); }
      fs::resize_file(p, static_cast<uintmax_t>(c.sizes[i]));
      // File 0 is 100 minutes old, file 1 is 99, and so on, which makes the index the order of
      // age. This comes after the resize, which would set a new time.
      fs::last_write_time(p, now - std::chrono::minutes(100 - static_cast<int>(i)));
    }
    fs::create_directory(dir.path() + "/sub");  // Folders are not files of the cache.
    trimEffectCache(dir.path());
    for (size_t i = 0; i < c.sizes.size(); i++) {
      EXPECT_EQ(fs::exists(dir.path() + "/" + std::to_string(i) + ".dxbc"), c.kept[i]) << c.name << " " << i;
    }
  }
  trimEffectCache("/nonexistent/vesk-effect-folder");  // Nothing to list: no crash.
}

TEST(EffectCache, CompilesOnceAndStores) {
  testing::TempDir dir("vesk-effect");
  const std::string folder = dir.path() + "/Vesk/ShaderCache";
  FakeCompiler fc;
  const std::string src = "float4 effect(float2 p, Effect e) { return 0; }";
  // The file name is made from the full text, as run does it, not from the bare source.
  const std::string path = effectCachePath(folder, EffectSource(src));
  {
    effectCache c(fc.Fn(), folder, 2);
    Result<Bytes> a = c.code(src);
    Result<Bytes> b = c.code(src);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(fc.calls, 1);
    EXPECT_TRUE(fs::exists(path)) << "the folder is made with its parents";
  }
  // A later run reads the file instead of compiling.
  {
    // A new cache starts with an empty table, so a count still at 1 can only mean the bytes came
    // from disk.
    effectCache c(fc.Fn(), folder, 2);
    ASSERT_TRUE(c.code(src));
    EXPECT_EQ(fc.calls, 1);
  }
  // Damaged files are compiled anew and overwritten.
  const Bytes damaged[] = {Dxbc(31, 31), [] { Bytes b = Dxbc(40); b[1] = 'Y'; return b; }(), Dxbc(40, 48)};
  // The three files fail on length, magic and size field in turn. Each gets its own cache, since
  // an entry that has already run would not look at the disk again.
  for (const Bytes& d : damaged) {
    WriteBytes(path, d);
    const int before = fc.calls;
    effectCache c(fc.Fn(), folder, 2);
    ASSERT_TRUE(c.code(src));
    EXPECT_EQ(fc.calls, before + 1);
    EXPECT_TRUE(readEffectCode(path).has_value());
  }
  // Failures stay failures and are not stored.
  FakeCompiler bad;
  bad.fail = true;
  effectCache c(bad.Fn(), folder, 1);
  EXPECT_FALSE(c.code("other"));
  EXPECT_FALSE(c.code("other"));
  // The error is kept in the entry, so the second request gets it without another compile.
  EXPECT_EQ(bad.calls, 1);
  EXPECT_FALSE(fs::exists(effectCachePath(folder, EffectSource("other"))));
}

TEST(EffectCache, FolderThatCannotBeMadeTurnsTheDiskOff) {
  testing::TempDir dir("vesk-effect");
  const std::string blocker = dir.path() + "/file";
  WriteBytes(blocker, Dxbc(32));
  FakeCompiler fc;
  // The parent of this folder is a regular file, so making the folder fails and each save is
  // skipped, while the entry in memory still serves the second request.
  effectCache c(fc.Fn(), blocker + "/ShaderCache", 1);
  EXPECT_TRUE(c.code("x"));
  EXPECT_TRUE(c.code("x"));
  EXPECT_EQ(fc.calls, 1);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file"}));
}

TEST(EffectCache, AskersWaitForTheOneRun) {
  FakeCompiler fc;
  fc.hold = true;
  effectCache c(fc.Fn(), "", 3);
  c.precompile("a");
  // With 3 slots this may start a second worker, which then blocks on the entry's once; the count
  // of 1 at the end covers that too.
  c.precompile("a");
  while (fc.running.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> got{false};
  std::thread drawer([&] {
    EXPECT_TRUE(c.code("a"));
    got = true;
  });
  // Gives the drawer time to come back too early, should it not wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load()) << "the drawing waits for the compile under way";
  // Must come before the join: the drawer waits for the held compile and would never end.
  fc.hold = false;
  drawer.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(fc.calls, 1);
}

TEST(EffectCache, PrecompileWithoutAWorkerLeavesTheCompileToTheDrawing) {
  FakeCompiler fc;
  effectCache c(fc.Fn(), "", 2);
  {
    vesk::testing::NoNewThreads refuse;
    if (!refuse.active) GTEST_SKIP() << "thread starts cannot be refused here";
    EXPECT_NO_THROW(c.precompile("a"));
  }
  // The entry is still queued with no worker to take it, so this thread runs it.
  EXPECT_TRUE(c.code("a"));
  EXPECT_EQ(fc.calls, 1);
  // Once threads start again, so do the workers.
  c.precompile("b");
  // The worker started for b finds a at the head of the queue with its once already done, so the
  // count ends at 2, not 3.
  EXPECT_TRUE(c.code("b"));
  EXPECT_EQ(fc.calls, 2);
}

TEST(EffectCache, AtMostSlotsCompilesAtOnce) {
  struct Case {
    int64_t processors;
    int want_slots;
  };
  // One processor is left free, but at least one slot remains: 8 gives 7, while 1 and 0 both give
  // 1.
  const Case kCases[] = {{1, 1}, {2, 1}, {3, 2}, {8, 7}, {0, 1}};
  for (const Case& k : kCases) {
    EXPECT_EQ(compileSlots(k.processors), k.want_slots) << k.processors;
    FakeCompiler fc;
    fc.hold = true;
    effectCache c(fc.Fn(), "", compileSlots(k.processors));
    // Twelve sources are more than the largest pool of 7, so work stays queued in each case while
    // the compiles are held.
    for (int i = 0; i < 12; i++) c.precompile("src " + std::to_string(i));
    while (fc.running.load() < k.want_slots) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Time for a compile beyond the slots to start and show up in most.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fc.most.load(), k.want_slots) << k.processors;
    fc.hold = false;
    // This thread may compile queued entries itself, next to the workers, so most is checked
    // before this point and only the total after it.
    for (int i = 0; i < 12; i++) EXPECT_TRUE(c.code("src " + std::to_string(i)));
    EXPECT_EQ(fc.calls, 12);
  }
}

TEST(EffectCache, RejectedFileIsRemovedAndCompiledOnce) {
  testing::TempDir dir("vesk-effect");
  FakeCompiler fc;
  const std::string src = "src";
  const std::string path = effectCachePath(dir.path(), EffectSource(src));
  // Passes the header check, but the device will refuse it.
  const Bytes damaged = Dxbc(48, 48, 0xee);
  WriteBytes(path, damaged);
  effectCache c(fc.Fn(), dir.path(), 1);
  Result<Bytes> first = c.code(src);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, damaged);
  EXPECT_EQ(fc.calls, 0);
  Result<Bytes> again = c.rejected(src);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, damaged);
  EXPECT_EQ(fc.calls, 1);
  EXPECT_EQ(readEffectCode(path), std::optional<Bytes>(*again)) << "the file holds the fresh code";
  // The second refusal returns the code2 already made, under the same once.
  EXPECT_TRUE(c.rejected(src));
  EXPECT_EQ(fc.calls, 1) << "compiled once more at most";
  // Code that was compiled, not read, has nothing to fall back on.
  effectCache fresh(fc.Fn(), "", 1);
  ASSERT_TRUE(fresh.code("compiled"));
  EXPECT_FALSE(fresh.rejected("compiled"));
}

TEST(EffectCache, StopsWithWorkQueued) {
  FakeCompiler fc;
  {
    effectCache c(fc.Fn(), "", 1);
    fc.hold = true;
    for (int i = 0; i < 5; i++) c.precompile(std::to_string(i));
    while (fc.running.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor joins the worker, so the compile it is in must be able to finish.
    fc.hold = false;
  }
  // The first compile has surely begun. How many of the other four start before the destructor
  // clears the queue depends on timing, hence a range.
  EXPECT_GE(fc.calls, 1);
  EXPECT_LE(fc.calls, 5);
}

}  // namespace
}  // namespace vesk::gpu::d3d11

namespace vesk::gpu::d3d11 {
namespace {

// The process's cache: made by the first PrecompileEffect, which returns at
// once; afterwards compileEffectCode goes through it, so a source compiles
// once however often it is asked for. This system has no compiler, so every
// compile fails the same way.
TEST(ProcessEffectCache, PublishedByTheFirstPrecompile) {
  vesk::testing::TempDir home("vesk-effect-home");
  // Set before the first PrecompileEffect, because the folder is looked up once, when the
  // process's cache is made.
  ASSERT_EQ(setenv("XDG_CACHE_HOME", home.path().c_str(), 1), 0);
  EXPECT_EQ(effectCacheDir(), home.path() + "/Vesk/ShaderCache");
  const Result<Bytes> before = compileEffectCode("float4 effect(float2 p, Effect e) { return 0; }");
  ASSERT_FALSE(before);
  PrecompileEffect("float4 effect(float2 p, Effect e) { return 0; }");
  PrecompileEffect("float4 effect(float2 p, Effect e) { return 0; }");
  const Result<Bytes> after = compileEffectCode("float4 effect(float2 p, Effect e) { return 0; }");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), before.error().Message());
  // The entry holds a failed compile, not bytes from a file, so there is nothing to compile anew.
  EXPECT_FALSE(rejectedEffectCode("float4 effect(float2 p, Effect e) { return 0; }"));
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace vesk::gpu::d3d11
