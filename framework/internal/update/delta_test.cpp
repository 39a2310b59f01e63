/*
 * Builds deltas and patches in memory and checks what ApplyDelta, Patch and uvarints make of them.
 * The entry helpers pair a JSON index entry with its blob, and MakeDelta joins these into one
 * container; MakePatch does the same for the three streams of a patch. Folder tests apply such a
 * container to a small installed folder made afresh in SetUp, then compare files, links, modes or
 * the exact error text. Patch and varint tests need no folder and run on strings alone. Most tests
 * are tables, where the first field names the case in a failure message.
 */
#include "framework/internal/update/delta.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "framework/base/files.h"
#include "framework/base/sha256.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk::update {
namespace {

namespace fs = std::filesystem;

// --- A small delta writer for tests only: deltas are never made by the app. ---

std::string Deflate(std::string_view raw) {
  // Negative window bits make zlib write raw DEFLATE, with no zlib header or checksum, which is
  // the form the index and the blobs use. With 15 instead, the reader would meet two header bytes
  // it does not expect.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer is large enough for the whole result, so a single deflate call with Z_FINISH must
  // reach Z_STREAM_END and no output loop is needed.
  std::string out(compressBound(raw.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused tail. Left in place, it would be counted in the blob length and the
  // container would no longer add up.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes seven bits per byte, lowest first, with the high bit set on all but the last byte. 300
// becomes 0xac 0x02: the low bits 0x2c with the high bit added, then 300 >> 7 = 2. Zero still
// gives one byte.
std::string Uvarint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

// Folds the sign into the lowest bit so that small negative seeks stay short: 0, -1, 1, -2 become
// 0, 1, 2, 3. For -5 the shift gives -10, and the XOR with all ones turns that into 9. Shifting
// the unsigned value avoids overflow at the extremes.
std::string Zigzag(int64_t v) { return Uvarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }

// One step of a patch: |add| bytes are old bytes plus diff bytes, |copy| bytes come straight from
// the extra stream, and |seek| then moves the old position, backwards if negative.
struct Control {
  uint64_t add, copy;
  int64_t seek;
};

// The header holds three varints: the number of controls, then the compressed lengths of the
// control and diff streams. The extra stream has no length of its own, as it runs to the end of
// the patch.
std::string MakePatch(const std::vector<Control>& controls, std::string_view diff, std::string_view extra) {
  std::string ctrl;
  for (const auto& c : controls) ctrl += Uvarint(c.add) + Uvarint(c.copy) + Zigzag(c.seek);
  std::string c = Deflate(ctrl), d = Deflate(diff), e = Deflate(extra);
  return Uvarint(controls.size()) + Uvarint(c.size()) + Uvarint(d.size()) + c + d + e;
}

// The diff bytes that turn |old| into |want| with one add over its whole length.
std::string DiffOf(std::string_view old, std::string_view want) {
  // Subtraction wraps modulo 256, and an old byte past the end counts as 0. From "old" to "new"
  // the bytes are 0xff, 0xf9 and 0x13, because 'n' is one below 'o', 'e' seven below 'l' and 'w'
  // nineteen above 'd'.
  std::string d(want.size(), '\0');
  for (size_t i = 0; i < want.size(); ++i) {
    uint8_t o = i < old.size() ? static_cast<uint8_t>(old[i]) : 0;
    d[i] = static_cast<char>(static_cast<uint8_t>(want[i]) - o);
  }
  return d;
}

std::string Hex(std::string_view content) { return HexDigest(Sha256Sum(content)); }

// An index entry with the bytes it owns in the payload. The blob is empty for folders, links and
// plain copies.
struct TestEntry {
  nlohmann::ordered_json json;
  std::string blob;
};

// Blobs are appended in entry order because the index records only their lengths: a blob starts
// where the previous one ended. |magic| can be replaced to produce a container of another kind.
std::string MakeDelta(std::string_view from, std::string_view version, const std::vector<TestEntry>& entries,
                      std::string_view magic = internal::kDeltaMagic) {
  nlohmann::ordered_json idx = {{"from", from}, {"version", version}, {"entries", nlohmann::ordered_json::array()}};
  std::string blobs;
  for (const auto& e : entries) {
    idx["entries"].push_back(e.json);
    blobs += e.blob;
  }
  std::string z = Deflate(idx.dump());
  return std::string(magic) + Uvarint(z.size()) + z + blobs;
}

// "size" is the length of the finished file and "data" the length of its compressed blob. With no
// "from", the content comes from the blob alone.
TestEntry NewFile(const std::string& path, const std::string& content, unsigned mode = 0644) {
  std::string blob = Deflate(content);
  return {{{"path", path}, {"mode", mode}, {"size", content.size()}, {"sha256", Hex(content)}, {"data", blob.size()}},
          blob};
}

// "from" without "data" asks for an unchanged copy. |content| goes into the size and digest only,
// so a test can make them disagree with the installed file.
TestEntry CopiedFile(const std::string& path, const std::string& from, const std::string& content) {
  return {{{"path", path}, {"mode", 0644}, {"size", content.size()}, {"sha256", Hex(content)}, {"from", from}}, ""};
}

// "from" together with "data" marks a patched file. The patch is stored as it is, since its three
// streams are already compressed. The mode is 0755 so that it can be told from the 0644 of the
// other helpers.
TestEntry PatchedFile(const std::string& path, const std::string& from, const std::string& content,
                      const std::string& patch) {
  return {{{"path", path},
           {"mode", 0755},
           {"size", content.size()},
           {"sha256", Hex(content)},
           {"from", from},
           {"data", patch.size()}},
          patch};
}

// The reader keeps a reference to |s|, so the string must outlive it. A read that crosses the end
// is shortened, and one at or past the end returns 0, which means end of data.
ReadAtFunc FromString(const std::string& s) {
  return [&s](char* buf, size_t n, int64_t off) -> Result<size_t> {
    if (off < 0 || static_cast<uint64_t>(off) >= s.size()) return size_t{0};
    size_t k = std::min(n, s.size() - static_cast<size_t>(off));
    std::copy_n(s.data() + off, k, buf);
    return k;
  };
}

// A missing file yields a marker text instead of an error, so a comparison fails with a readable
// message.
std::string Slurp(const std::string& p) { return files::ReadFile(p).value_or("<missing>"); }

// Gives each test its own temporary folder holding the installed version. The staging folder is
// deliberately not created, because ApplyDelta demands that it not exist.
class DeltaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = tmp_.path() + "/old";
    fs::create_directories(old_ + "/lib");
    ASSERT_TRUE(files::WriteFileAtomic(old_ + "/app.bin", "old binary"));
    ASSERT_TRUE(files::WriteFileAtomic(old_ + "/lib/same.dll", "unchanged"));
  }
  // |delta| outlives the reader made from it here, since both are used only within this call.
  Status Apply(const std::string& delta, std::string_view from = "1.0.0", std::string_view to = "1.1.0") {
    return ApplyDelta(FromString(delta), static_cast<int64_t>(delta.size()), from, to, old_, New());
  }
  std::string New() const { return tmp_.path() + "/new"; }
  testing::TempDir tmp_;
  std::string old_;
};

// Covers each kind of entry in one delta: folder, copy, patch, new file and link.
TEST_F(DeltaTest, RebuildsTheFolder) {
  const std::string want = "new binary!";
  // Ten adds turn "old binary" into "new binary", then one byte is copied from the extra stream,
  // giving the 11 bytes of |want|.
  std::string patch = MakePatch({{10, 1, 0}}, DiffOf("old binary", "new binary"), "!");
  // "bin", "share/deep" and "empty" have no entries of their own, so the parents of a file or
  // folder have to be made on the way. "app.bin" also moves to another folder, which shows that
  // "from" and "path" are independent.
  std::string delta = MakeDelta("1.0.0", "1.1.0",
                                {{{{"path", "lib"}, {"dir", true}}, ""},
                                 CopiedFile("lib/same.dll", "lib/same.dll", "unchanged"),
                                 PatchedFile("bin/app.bin", "app.bin", want, patch),
                                 NewFile("share/deep/readme", "hello", 0444),
                                 {{{"path", "lib/cur"}, {"link", "same.dll"}}, ""},
                                 {{{"path", "lib/up"}, {"link", "../bin/app.bin"}}, ""},
                                 {{{"path", "empty/a"}, {"dir", true}}, ""}});
  ASSERT_TRUE(Apply(delta)) << Apply(delta).error().Message();
  EXPECT_EQ(Slurp(New() + "/lib/same.dll"), "unchanged");
  EXPECT_EQ(Slurp(New() + "/bin/app.bin"), want);
  EXPECT_EQ(Slurp(New() + "/share/deep/readme"), "hello");
  EXPECT_EQ(fs::read_symlink(New() + "/lib/cur"), "same.dll");
  // Reads through the link, so "../bin/app.bin" must resolve from within lib to the rebuilt file.
  EXPECT_EQ(Slurp(New() + "/lib/up"), want);
  EXPECT_TRUE(fs::is_directory(New() + "/empty/a"));
  struct stat st {};
  ASSERT_EQ(::stat((New() + "/share/deep/readme").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ASSERT_EQ(::stat((New() + "/bin/app.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The staging folder must be new.
  EXPECT_FALSE(Apply(delta));
}

TEST_F(DeltaTest, ContainerFaults) {
  const std::string good = MakeDelta("1.0.0", "1.1.0", {NewFile("a", "x")});
  std::string big_index = std::string(internal::kDeltaMagic);
  {
    // One byte more than 16 MiB once inflated, yet tiny when compressed, so the limit has to apply
    // to the inflated size.
    std::string z = Deflate(std::string(16777217, ' '));
    big_index += Uvarint(z.size()) + z;
  }
  struct Case {
    const char* what;
    std::string delta;
    std::string want;
  };
  // The blob lengths must fill the container exactly, hence the cases with one byte too many and
  // one too few. In the bad varint, nine bytes already carry 63 bits, so the tenth may add only 0
  // or 1 and a 2 does not fit.
  const Case kCases[] = {
      {"magic ends in 2", MakeDelta("1.0.0", "1.1.0", {NewFile("a", "x")}, "vesk delta 2\n"), "not a delta update"},
      {"12 bytes", std::string(internal::kDeltaMagic.substr(0, 12)), "not a delta update"},
      {"empty", "", "not a delta update"},
      {"one byte more", good + "x", "damaged delta update"},
      {"one byte less", good.substr(0, good.size() - 1), "damaged delta update"},
      {"index too long", std::string(internal::kDeltaMagic) + Uvarint(1000) + "abc", "damaged delta update"},
      {"bad varint", std::string(internal::kDeltaMagic) + std::string(9, '\xff') + "\x02", "damaged delta update"},
      {"index inflates past 16 MiB", big_index, "damaged delta update"},
      {"index not json", std::string(internal::kDeltaMagic) + Uvarint(Deflate("{").size()) + Deflate("{"),
       "damaged delta update"},
      {"index followed by a zero byte and more", [] {
         // The text before the zero byte is valid JSON by itself, so a parser that stopped there
         // would accept the index. Adding '\0' as a char keeps it; inside a literal it would end
         // the string.
         const std::string z = Deflate(std::string(R"({"from":"1.0.0","version":"1.1.0"})") + '\0' + "junk");
         return std::string(internal::kDeltaMagic) + Uvarint(z.size()) + z;
       }(),
       "damaged delta update"},
      {"index not deflate", std::string(internal::kDeltaMagic) + Uvarint(3) + "\xff\xff\xff", "damaged delta update"},
  };
  for (const auto& c : kCases) {
    auto st = Apply(c.delta);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), c.want) << c.what;
    // Container faults must be found before the staging folder is made.
    EXPECT_FALSE(fs::exists(New())) << c.what;
  }
}

// The target version agrees and only the starting one differs, which must be enough to refuse the
// delta.
TEST_F(DeltaTest, VersionMismatch) {
  auto st = Apply(MakeDelta("1.2.0", "1.3.0", {NewFile("a", "x")}), "1.2.1", "1.3.0");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the delta updates 1.2.0 to 1.3.0, not 1.2.1 to 1.3.0");
}

TEST_F(DeltaTest, EntryFaults) {
  using J = nlohmann::ordered_json;
  struct Case {
    const char* what;
    std::vector<TestEntry> entries;
    std::string want;
  };
  // Nothing removes New() between these cases, so entries have to be checked before staging
  // begins. The largest int64 as a blob length would overflow if it were added to an offset. A
  // link is resolved from its own folder: for "app/cur", the first ".." reaches the root and the
  // second leaves it. Backslashes count as separators too, whatever the platform.
  const Case kCases[] = {
      {"same path twice", {NewFile("a", "x"), NewFile("a", "y")}, "damaged delta update"},
      {"a/../b", {NewFile("a/../b", "x")}, "damaged delta update"},
      {"absolute", {NewFile("/a", "x")}, "damaged delta update"},
      {"dot", {{J{{"path", "."}, {"dir", true}}, ""}}, "damaged delta update"},
      {"trailing slash", {NewFile("a/", "x")}, "damaged delta update"},
      {"folder with data", {{J{{"path", "d"}, {"dir", true}, {"data", 5}}, "12345"}}, "damaged delta update"},
      {"folder and link", {{J{{"path", "d"}, {"dir", true}, {"link", "x"}}, ""}}, "damaged delta update"},
      {"link with from", {{J{{"path", "l"}, {"link", "x"}, {"from", "app.bin"}}, ""}}, "damaged delta update"},
      {"new file without data", {{J{{"path", "f"}, {"size", 0}}, ""}}, "damaged delta update"},
      {"negative size", {{J{{"path", "f"}, {"from", "app.bin"}, {"size", -1}}, ""}}, "damaged delta update"},
      {"negative data", {{J{{"path", "f"}, {"data", -1}}, ""}}, "damaged delta update"},
      {"blob past the end", {{J{{"path", "f"}, {"data", 9223372036854775807LL}}, ""}}, "damaged delta update"},
      {"bad from", {{J{{"path", "f"}, {"from", "../x"}}, ""}}, "damaged delta update"},
      {"repeated key", {{J::parse(R"({"path":"a","path":"b"})", nullptr, true, false), ""}}, "damaged delta update"},
      {"fractional size", {{J{{"path", "f"}, {"from", "app.bin"}, {"size", 1.5}}, ""}}, "damaged delta update"},
      {"link escapes", {{J{{"path", "app/cur"}, {"link", "../../x"}}, ""}},
       "delta update link \"app/cur\" points outside the app"},
      {"absolute link", {{J{{"path", "l"}, {"link", "/etc"}}, ""}}, "delta update link \"l\" points outside the app"},
      {"link escapes with backslashes", {{J{{"path", "app/cur"}, {"link", "..\\..\\x"}}, ""}},
       "delta update link \"app/cur\" points outside the app"},
      {"link to a drive", {{J{{"path", "l"}, {"link", "D:\\x"}}, ""}}, "delta update link \"l\" points outside the app"},
      {"link to a share", {{J{{"path", "l"}, {"link", "\\\\host\\x"}}, ""}},
       "delta update link \"l\" points outside the app"},
      // The system stops at a zero byte: the link would be made as "..", the
      // file as "app.bin" and the from read as "app.bin".
      {"link cut short by a zero byte", {{J{{"path", "l"}, {"link", std::string("..\0/x", 5)}}, ""}},
       "delta update link \"l\" points outside the app"},
      {"path cut short by a zero byte", {NewFile(std::string("app.bin\0.txt", 12), "x")}, "damaged delta update"},
      {"from cut short by a zero byte", {CopiedFile("c", std::string("app.bin\0x", 9), "old binary")},
       "damaged delta update"},
  };
  for (const auto& c : kCases) {
    auto st = Apply(MakeDelta("1.0.0", "1.1.0", c.entries));
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), c.want) << c.what;
  }
}

// The counterpart of the escaping links: from "app", a single ".." reaches the root of the new
// folder and stays inside. The target is kept as written.
TEST_F(DeltaTest, LinkInsideTheFolderIsCreated) {
  ASSERT_TRUE(Apply(MakeDelta("1.0.0", "1.1.0", {{{{"path", "app/cur"}, {"link", "../x"}}, ""}})));
  EXPECT_EQ(fs::read_symlink(New() + "/app/cur"), "../x");
}

TEST_F(DeltaTest, WrongResults) {
  fs::create_directories(old_ + "/folder");
  // Opening a fifo for reading normally blocks until a writer appears, so a check made only after
  // such an open would hang this test.
  ASSERT_EQ(::mkfifo((old_ + "/fifo").c_str(), 0644), 0);
  // Yields 9 bytes where the entry promises 10; |long_patch| yields 11.
  std::string short_patch = MakePatch({{9, 0, 0}}, DiffOf("old binar", "new binar"), "");
  std::string long_patch = MakePatch({{10, 1, 0}}, DiffOf("old binary", "new binary"), "!");
  struct Case {
    const char* what;
    TestEntry entry;
    std::string want;
  };
  // "old binarz" is as long as the installed content, so only the digest can expose it. In "new
  // file longer" the digest fits the first byte, so stopping at "size" without noticing the second
  // one would pass wrongly. Digests are compared as lower-case text.
  const Case kCases[] = {
      {"copied file differs", CopiedFile("c", "app.bin", "old binarz"), "the delta update made c wrong"},
      {"from is a folder", CopiedFile("c", "folder", ""), "folder is not a file"},
      {"from is a fifo", CopiedFile("c", "fifo", ""), "fifo is not a file"},
      {"patch one byte short", PatchedFile("p", "app.bin", "new binary", short_patch),
       "the delta update made p wrong"},
      {"patch too long", PatchedFile("p", "app.bin", "new binary", long_patch), "the delta update made p wrong"},
      {"damaged patch", PatchedFile("p", "app.bin", "new binary", "\x05\x01\x01xyz"), "the delta update made p wrong"},
      {"new file digest", {{{"path", "n"}, {"size", 1}, {"sha256", Hex("y")}, {"data", Deflate("x").size()}}, Deflate("x")},
       "the delta update made n wrong"},
      {"new file longer", {{{"path", "n"}, {"size", 1}, {"sha256", Hex("x")}, {"data", Deflate("xx").size()}},
                           Deflate("xx")},
       "the delta update made n wrong"},
      {"upper-case digest", {{{"path", "n"}, {"size", 1}, {"sha256", "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881"}, {"data", Deflate("x").size()}}, Deflate("x")},
       "the delta update made n wrong"},
  };
  for (const auto& c : kCases) {
    // These faults show up only while files are being built, so the previous case may have left
    // its staging folder behind, and the next run needs it gone.
    fs::remove_all(New());
    auto st = Apply(MakeDelta("1.0.0", "1.1.0", {c.entry}));
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), c.want) << c.what;
  }
}

// An installed link that leads out of the installed folder is not followed.
TEST_F(DeltaTest, FromCannotLeaveTheInstalledFolder) {
  // Size and digest in the entry match this outside file, so the copy would succeed if the link
  // were followed.
  ASSERT_TRUE(files::WriteFileAtomic(tmp_.path() + "/secret", "s"));
  fs::create_symlink("../secret", old_ + "/out");
  auto st = Apply(MakeDelta("1.0.0", "1.1.0", {CopiedFile("c", "out", "s")}));
  ASSERT_FALSE(st);
  EXPECT_FALSE(fs::exists(New() + "/c") && Slurp(New() + "/c") == "s");
}

// Collects the output in a string. On failure the error is returned and the partial output
// dropped.
Result<std::string> RunPatch(const std::string& patch, const std::string& old, int64_t out_size) {
  std::string out;
  WriteFunc w = [&](std::string_view b) -> Status {
    out += b;
    return Ok();
  };
  RETURN_IF_ERROR(Patch(w, out_size, FromString(old), static_cast<int64_t>(old.size()), FromString(patch),
                        static_cast<int64_t>(patch.size())));
  return out;
}

TEST(Patch, Table) {
  const std::string old = "0123456789";
  struct Case {
    const char* what;
    std::string patch;
    int64_t size;
    std::string want;  // "" with ok=false means "damaged patch"
    bool ok;
  };
  // After the seek to -5, the first five adds fall before the old file and read as zeros, and the
  // next five read "01234". The diff is therefore taken against exactly those ten bytes.
  std::string after_seek = DiffOf(std::string(5, '\0') + "01234", "abcdefghij");
  // In "add and copy", "012" plus 1 per byte gives "123", and "xy" follows from the extra stream.
  // The rejected cases cover steps that exceed the remaining output, streams that end early, and
  // more controls than the output can justify. In "seek overflow" the first seek lands on 2^40,
  // and adding INT64_MAX to that would not fit in an int64.
  const Case kCases[] = {
      {"empty", MakePatch({}, "", ""), 0, "", true},
      {"add and copy", MakePatch({{3, 2, 0}}, std::string(3, '\x01'), "xy"), 5, "123xy", true},
      {"seek to -5 then add", MakePatch({{0, 0, -5}, {10, 0, 0}}, after_seek, ""), 10, "abcdefghij", true},
      {"seek forwards", MakePatch({{0, 0, 8}, {2, 0, 0}}, std::string(2, '\0'), ""), 2, "89", true},
      {"short output", MakePatch({{3, 0, 0}}, "abc", ""), 4, "", false},
      {"add above remaining", MakePatch({{5, 0, 0}}, "abcde", ""), 4, "", false},
      {"copy above remaining", MakePatch({{2, 3, 0}}, "ab", "xyz"), 4, "", false},
      {"diff stream short", MakePatch({{5, 0, 0}}, "ab", ""), 5, "", false},
      {"extra stream short", MakePatch({{0, 5, 0}}, "", "ab"), 5, "", false},
      {"too many controls", MakePatch({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "", ""), 1, "", false},
      {"old position beyond 2^40", MakePatch({{0, 0, (int64_t{1} << 40) + 1}, {0, 0, 0}}, "", ""), 0, "", false},
      {"seek overflow", MakePatch({{0, 0, int64_t{1} << 40}, {0, 0, INT64_MAX}}, "", ""), 0, "", false},
      {"negative output size", MakePatch({}, "", ""), -1, "", false},
      {"C past the end", Uvarint(0) + Uvarint(100) + Uvarint(0), 0, "", false},
      {"X past the end", Uvarint(0) + Uvarint(0) + Uvarint(100), 0, "", false},
      {"tenth varint byte above 1", std::string(9, '\xff') + "\x02" + "\x00\x00", 0, "", false},
      {"cut header", std::string("\x80"), 0, "", false},
      {"claims 2^62 bytes", Uvarint(1) + MakePatch({{uint64_t{1} << 62, 0, 0}}, "ab", "").substr(1), int64_t{1} << 62,
       "", false},
  };
  for (const auto& c : kCases) {
    auto got = RunPatch(c.patch, old, c.size);
    ASSERT_EQ(got.has_value(), c.ok) << c.what << (got ? "" : ": " + got.error().Message());
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.what;
    } else {
      EXPECT_EQ(got.error().Message(), "damaged patch") << c.what;
    }
  }
}

TEST(Patch, AddPastTheOldEndUsesDiffBytes) {
  // Beyond the old file's end the diff bytes are the output themselves.
  auto got = RunPatch(MakePatch({{12, 0, 0}}, std::string(10, '\0') + "XY", ""), "0123456789", 12);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "0123456789XY");
}

// A failing disk must not be reported as a damaged patch, so the reader's own error has to come
// through unchanged.
TEST(Patch, OldFileReadFailureIsReturned) {
  std::string patch = MakePatch({{3, 0, 0}}, "abc", "");
  ReadAtFunc failing = [](char*, size_t, int64_t) -> Result<size_t> { return Failf("disk on fire"); };
  WriteFunc sink = [](std::string_view) { return Ok(); };
  auto st = Patch(sink, 3, failing, 10, FromString(patch), static_cast<int64_t>(patch.size()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk on fire");
}

TEST(Uvarints, Table) {
  struct Case {
    std::string bytes;
    int count;
    int want_used;
    uint64_t first;
  };
  // 0x80 0x01 is 0 + (1 << 7) = 128. The largest value takes ten bytes, nine with seven bits each
  // and a last one with the 64th bit. Asking for three varints when the bytes hold two gives -1,
  // not a partial count.
  const Case kCases[] = {
      {std::string(1, '\0'), 1, 1, 0},
      {"\x7f", 1, 1, 127},
      {"\x80\x01", 1, 2, 128},
      {std::string(9, '\xff') + "\x01", 1, 10, UINT64_MAX},
      {std::string(9, '\xff') + "\x02", 1, -1, 0},
      {std::string(10, '\xff') + "\x01", 1, -1, 0},
      {"\x80", 1, -1, 0},
      {"\x01\x02", 3, -1, 0},
      {"\x01\x02\x03", 3, 3, 1},
  };
  for (const auto& c : kCases) {
    uint64_t v[3] = {};
    std::vector<uint64_t*> dest;
    for (int i = 0; i < c.count; ++i) dest.push_back(&v[i]);
    EXPECT_EQ(internal::uvarints(c.bytes, dest), c.want_used) << c.bytes.size();
    // After -1 the destinations are not looked at, so nothing here fixes what they hold on
    // failure.
    if (c.want_used > 0) {
      EXPECT_EQ(v[0], c.first);
    }
  }
}

}  // namespace
}  // namespace vesk::update
