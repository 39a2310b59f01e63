/*
 * These tests build archives in memory, unpack them into temporary folders and compare the
 * resulting files or the exact error text. Most archives come from libarchive's own writer, so the
 * unpacker is checked against an independent producer; a hand-made tar header covers a size claim
 * that the writer would not leave without data. The helpers pass an archive as a byte string,
 * which a reader callback then feeds to the unpacker piece by piece. Further tests cover the
 * installed-file list, file identity and the slash-path helpers. Each test works in its own
 * temporary folder, so none depends on another's leftovers.
 */
#include "framework/internal/update/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

#include "framework/base/files.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/confined_root.h"

namespace vesk::update {
namespace {

namespace fs = std::filesystem;

// One archive member as MakeArchive writes it. With only a name it is an empty regular file of
// mode 0644.
struct Entry {
  // A negative |claimed| means that the header carries the real length of |data|. The constructor
  // is there so that tests can stop after the last argument they care about.
  Entry(std::string n, mode_t t = AE_IFREG, std::string d = "", unsigned m = 0644, std::string h = "",
        int64_t claimed = -1)
      : name(std::move(n)), type(t), data(std::move(d)), mode(m), hardlink(std::move(h)), claimed_size(claimed) {}
  std::string name;
  mode_t type;
  std::string data;  // file content or link target
  unsigned mode;
  // When set, the member becomes a hard link to this name while its type stays AE_IFREG, so a
  // reader that looks at the type alone would take it for a regular file.
  std::string hardlink;
  int64_t claimed_size;  // a header size that differs from the data
};

// Writes a gzip-compressed tar of |entries| in |format| with libarchive's writer.
std::string MakeArchive(const std::vector<Entry>& entries, int format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                        bool gzip = true) {
  // The write callback appends to this string through its address, so it must stay in place until
  // the writer has been closed.
  std::string out;
  struct archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format(a, format);
  // Without this the writer would pad the last output block, leaving extra bytes after the
  // compressed stream.
  archive_write_set_bytes_in_last_block(a, 1);
  auto write_cb = [](struct archive*, void* client, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // returns a string.
  EXPECT_EQ(archive_write_open(a, &out, nullptr, write_cb, nullptr), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(ae, e.data.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(ae, e.hardlink.c_str());
    // Links and special entries carry no data, so only a true regular file gets a size.
    if (e.type == AE_IFREG && e.hardlink.empty())
      archive_entry_set_size(ae, e.claimed_size >= 0 ? e.claimed_size : static_cast<int64_t>(e.data.size()));
    EXPECT_EQ(archive_write_header(a, ae), ARCHIVE_OK) << archive_error_string(a);
    if (e.type == AE_IFREG && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  // Closing writes the end-of-archive blocks and flushes the compressor into |out|; returning
  // before it would give a cut archive.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One ustar header block claiming |size| bytes of data that never follow: the
// writer would pad the data out, which is exactly what a bomb needs us to avoid.
std::string TarHeaderClaiming(const std::string& name, int64_t size) {
  // A tar header is one 512-byte block of fields at fixed offsets. Starting from zero bytes ends
  // each shorter text field by itself. |put| checks no bounds, so |name| has to fit the 100 bytes
  // before the mode field.
  std::string h(512, '\0');
  auto put = [&h](size_t off, const std::string& v) { std::copy(v.begin(), v.end(), h.begin() + off); };
  put(0, name);
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  // Eleven octal digits reach only 8589934591. The bomb test claims 8589934593, which is
  // 100000000001 in octal and needs the twelfth digit.
  put(124, fmt::format("{:012o}", size));  // twelve digits, no terminator, as GNU tar writes large sizes
  put(136, "00000000000");
  put(156, "0");
  put(257, "ustar");
  put(263, "00");
  // The checksum is defined over the header with its own field read as eight spaces, so they must
  // be in place before the sum is taken. The result then replaces them as six octal digits, a zero
  // byte and a space.
  put(148, "        ");
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  put(148, fmt::format("{:06o}", sum));
  h[154] = '\0';
  h[155] = ' ';
  return h;
}

// Compresses in a single call, which ends with Z_STREAM_END only if the whole output fits. Hence
// the buffer is sized for the worst case and trimmed afterwards.
std::string GzipOf(const std::string& raw) {
  // Window bits of 31 are 15, the largest window, plus 16, which asks zlib for a gzip wrapper
  // instead of its own.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // compressBound assumes the smaller zlib wrapper; the extra 64 bytes leave room for the gzip
  // header and trailer.
  std::string out(compressBound(raw.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The reader keeps a reference to |s|, which must outlive it. A temporary archive is fine when the
// unpacking happens in the same full expression. The position is shared, so copies of the reader
// continue one stream, and at the end it returns 0.
ReadFunc FromString(const std::string& s) {
  auto pos = std::make_shared<size_t>(0);
  return [&s, pos](char* buf, size_t n) -> Result<size_t> {
    size_t k = std::min(n, s.size() - *pos);
    std::copy_n(s.data() + *pos, k, buf);
    *pos += k;
    return k;
  };
}

// An unreadable file yields a marker text, so a comparison fails with a clear value instead of
// stopping the test.
std::string Slurp(const std::string& p) { return files::ReadFile(p).value_or("<missing>"); }

TEST(ExtractArchive, AllTarFormatsUnpack) {
  // The last element has 124 characters, more than the 100 bytes of the ustar name field. Only the
  // PAX and GNU formats can carry it, through their long-name extensions.
  const std::string long_name = "deep/" + std::string(150, 'n') + "/" + std::string(120, 'f') + ".dll";
  for (int format : {ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FORMAT_TAR_GNUTAR}) {
    testing::TempDir tmp;
    std::vector<Entry> entries = {{"app/x.dll", AE_IFREG, "xx"},
                                  {"./app/y.dll", AE_IFREG, "yy"},
                                  {"a/../b", AE_IFREG, "b"},
                                  {"empty", AE_IFDIR, "", 0755},
                                  {"lib/release", AE_IFREG, "r"},
                                  {"lib/current", AE_IFLNK, "release"}};
    if (format != ARCHIVE_FORMAT_TAR_USTAR) entries.push_back({long_name, AE_IFREG, "long"});
    std::string tgz = MakeArchive(entries, format);
    // Neither "out" nor "new" exists yet, so this also covers making the parents of the
    // destination.
    std::string dest = tmp.path() + "/out/new";
    ASSERT_TRUE(ExtractArchive(FromString(tgz), dest)) << format;
    EXPECT_EQ(Slurp(dest + "/app/x.dll"), "xx");
    EXPECT_EQ(Slurp(dest + "/app/y.dll"), "yy");
    // "a/../b" is cleaned before use and lands at "b".
    EXPECT_EQ(Slurp(dest + "/b"), "b");
    EXPECT_TRUE(fs::is_directory(dest + "/empty"));
    // The link must keep its target text as stored, and reading through it must reach the file
    // beside it.
    EXPECT_EQ(fs::read_symlink(dest + "/lib/current"), "release");
    EXPECT_EQ(Slurp(dest + "/lib/current"), "r");
    if (format != ARCHIVE_FORMAT_TAR_USTAR) {
      EXPECT_EQ(Slurp(dest + "/" + long_name), "long");
    }
  }
}

// The full message is compared, so an entry refused for some other reason than the intended one
// fails the test.
TEST(ExtractArchive, RefusesHostileEntries) {
  struct Case {
    std::vector<Entry> entries;
    std::string want;
  };
  // The messages quote the name as the archive holds it, not the cleaned one: "a/.." is reported
  // as such although it cleans to ".". The folder "." appears as "./" because the writer adds a
  // slash to folder names. For links the target is judged from the link's own folder: "lib/l" with
  // "../../etc" gives "lib/../../etc", which cleans to "../etc" and leaves the root.
  const Case kCases[] = {
      {{{"../evil", AE_IFREG, "x"}}, "invalid path in update archive: \"../evil\""},
      {{{"/abs", AE_IFREG, "x"}}, "invalid path in update archive: \"/abs\""},
      {{{".", AE_IFDIR}}, "invalid path in update archive: \"./\""},
      {{{"a/..", AE_IFREG, "x"}}, "invalid path in update archive: \"a/..\""},
      {{{"a/../../x", AE_IFREG, "x"}}, "invalid path in update archive: \"a/../../x\""},
      {{{"lib/l", AE_IFLNK, "../../etc"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"lib/l", AE_IFLNK, "/etc"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"l", AE_IFLNK, "."}}, "update archive link \"l\" points outside the app"},
      // Windows reads these targets as leading out of the folder.
      {{{"lib/l", AE_IFLNK, "..\\..\\etc"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"lib/l", AE_IFLNK, "\\\\host\\share"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"lib/l", AE_IFLNK, "C:\\Windows"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"lib/l", AE_IFLNK, "c:x"}}, "update archive link \"lib/l\" points outside the app"},
      {{{"f", AE_IFREG, "x"}, {"h", AE_IFREG, "", 0644, "f"}}, "unsupported entry in update archive: \"h\""},
      {{{"p", AE_IFIFO}}, "unsupported entry in update archive: \"p\""},
      {{{"c", AE_IFCHR}}, "unsupported entry in update archive: \"c\""},
      {{{"b", AE_IFBLK}}, "unsupported entry in update archive: \"b\""},
  };
  for (const auto& c : kCases) {
    testing::TempDir tmp;
    std::string tgz = MakeArchive(c.entries);
    auto st = ExtractArchive(FromString(tgz), tmp.path() + "/d");
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

// Each link passes a lexical check, yet "d/1/2/t" resolved through "L" names a
// folder above the root: writing through it must stay confined.
TEST(ExtractArchive, LinkChainsCannotEscape) {
  // Lexically "d/1/2/L/../../.." cleans to "d", which is inside. On disk "L" leads to "d", and
  // three steps up from there pass "c" and "b" and end at "root/a".
  testing::TempDir tmp;
  std::string tgz = MakeArchive({{"d/1/2/L", AE_IFLNK, "../.."},
                                 {"d/1/2/t", AE_IFLNK, "L/../../.."},
                                 {"d/1/2/t/escaped", AE_IFREG, "x"}});
  // The destination lies several levels deep so that a write that got out would still fall within
  // the temporary folder, where the checks below can find it.
  std::string dest = tmp.path() + "/root/a/b/c";
  auto st = ExtractArchive(FromString(tgz), dest);
  EXPECT_FALSE(st);
  EXPECT_FALSE(fs::exists(tmp.path() + "/root/a/escaped"));
  EXPECT_FALSE(fs::exists(tmp.path() + "/root/escaped"));
  EXPECT_FALSE(fs::exists(tmp.path() + "/root/a/b/escaped"));

  // A plain link out of a folder made earlier cannot be written through either.
  testing::TempDir tmp2;
  fs::create_directories(tmp2.path() + "/dest");
  // This link is made directly on disk, so no check of archive entries ever sees it; only the
  // confinement of the write itself can stop "out/planted".
  fs::create_symlink(tmp2.path(), tmp2.path() + "/dest/out");
  std::string tgz2 = MakeArchive({{"out/planted", AE_IFREG, "x"}});
  EXPECT_FALSE(ExtractArchive(FromString(tgz2), tmp2.path() + "/dest"));
  EXPECT_FALSE(fs::exists(tmp2.path() + "/planted"));
}

TEST(ExtractArchive, FileWhereAFolderWasMadeAndDuplicates) {
  testing::TempDir tmp;
  // One name cannot be both a file and a folder, whichever comes first in the archive.
  EXPECT_FALSE(ExtractArchive(FromString(MakeArchive({{"a", AE_IFDIR}, {"a", AE_IFREG, "x"}})), tmp.path() + "/1"));
  EXPECT_FALSE(ExtractArchive(FromString(MakeArchive({{"a", AE_IFREG, "x"}, {"a/b", AE_IFREG, "y"}})),
                              tmp.path() + "/2"));
  // A later duplicate of a file replaces it.
  ASSERT_TRUE(ExtractArchive(FromString(MakeArchive({{"a", AE_IFREG, "one"}, {"a", AE_IFREG, "two"}})),
                             tmp.path() + "/3"));
  EXPECT_EQ(Slurp(tmp.path() + "/3/a"), "two");
  // A link entry where a link already stands is refused by the file system.
  EXPECT_FALSE(ExtractArchive(FromString(MakeArchive({{"l", AE_IFLNK, "x"}, {"l", AE_IFREG, "y"}})),
                              tmp.path() + "/4"));
}

TEST(ExtractArchive, SizeCeiling) {
  testing::TempDir tmp;
  std::string tgz = MakeArchive({{"a", AE_IFREG, "12345"}, {"b", AE_IFREG, "67890"}});
  // The two files hold 5 bytes each. The ceiling counts all entries together and is inclusive: 10
  // passes, while with 9 the second file brings the total over.
  EXPECT_TRUE(internal::ExtractArchive(FromString(tgz), tmp.path() + "/exact", 10));
  auto st = internal::ExtractArchive(FromString(tgz), tmp.path() + "/over", 9);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "update archive unpacks to more than 9 bytes");

  // A header that claims more than the ceiling fails before anything is copied.
  std::string bomb = GzipOf(TarHeaderClaiming("big", kMaxUnpackedBytes + 1));
  st = ExtractArchive(FromString(bomb), tmp.path() + "/bomb");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "update archive unpacks to more than 8589934592 bytes");
}

TEST(ExtractArchive, TruncatedAndNonGzipStreamsFail) {
  testing::TempDir tmp;
  std::string tgz = MakeArchive({{"a", AE_IFREG, std::string(100000, 'z')}}, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED);
  // Half of the compressed bytes are gone, including the end of the gzip stream, so the file must
  // not pass as complete.
  std::string cut = tgz.substr(0, tgz.size() / 2);
  EXPECT_FALSE(ExtractArchive(FromString(cut), tmp.path() + "/cut"));
  // A valid tar without the gzip layer is refused too.
  std::string plain = MakeArchive({{"a", AE_IFREG, "x"}}, ARCHIVE_FORMAT_TAR_USTAR, /*gzip=*/false);
  EXPECT_FALSE(ExtractArchive(FromString(plain), tmp.path() + "/plain"));
  std::string junk = "not an archive at all";
  EXPECT_FALSE(ExtractArchive(FromString(junk), tmp.path() + "/junk"));
  // An error from the reader must come back unchanged, not replaced by a message about a damaged
  // archive.
  ReadFunc failing = [](char*, size_t) -> Result<size_t> { return Failf("the network went away"); };
  auto st = ExtractArchive(failing, tmp.path() + "/fail");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the network went away");
}

TEST(ExtractArchive, ReadOnlyFileIsWrittenThenLocked) {
  testing::TempDir tmp;
  // The content has to be written although the final mode 0444 forbids writing, and mode 04755
  // must lose its set-user-id bit.
  ASSERT_TRUE(ExtractArchive(FromString(MakeArchive({{"ro", AE_IFREG, "data", 0444}, {"x", AE_IFREG, "e", 04755}})),
                             tmp.path() + "/d"));
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() + "/d/ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(Slurp(tmp.path() + "/d/ro"), "data");
  ASSERT_EQ(::stat((tmp.path() + "/d/x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no set-id bits
}

TEST(FileList, WriteSortsFiltersAndDeduplicates) {
  testing::TempDir tmp;
  // Only "a" and "b" survive: a name with a slash, the list's own name and the empty name are
  // dropped.
  ASSERT_TRUE(WriteFileList(tmp.path(), {"b", "a", "a", "x/y", ".vesk-files", ""}));
  EXPECT_EQ(Slurp(tmp.path() + "/.vesk-files"), "a\nb\n");
  // An empty list still replaces the former content; the old names must not stay behind.
  ASSERT_TRUE(WriteFileList(tmp.path(), {}));
  EXPECT_EQ(Slurp(tmp.path() + "/.vesk-files"), "");
  EXPECT_EQ(tmp.List(), std::vector<std::string>{".vesk-files"});  // no temporary left
  EXPECT_FALSE(WriteFileList(tmp.path() + "/missing", {"a"}));
}

TEST(FileList, Parse) {
  struct Case {
    std::string content;
    std::vector<std::string> want;
  };
  // A last name without a newline counts, every trailing carriage return is cut, and a leading
  // space belongs to the name. Duplicates stay, unlike in WriteFileList. The explicit length 7
  // keeps the text after the zero byte, which a plain literal would lose.
  const Case kCases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\n..\nx\\y\n.\nc", {"a", "c"}},
      {" lead\nb\nb\n", {" lead", "b", "b"}},
      {"a\r\r\nb", {"a", "b"}},
      {std::string("a\0b\nok\n", 7), {"ok"}},
      {".vesk-files\nx/y\n", {}},
      {"", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseFileList(c.content), c.want) << c.content;
}

TEST(SameFile, FollowsLinksByIdentity) {
  testing::TempDir tmp;
  fs::create_directories(tmp.path() + "/d");
  ASSERT_TRUE(files::WriteFileAtomic(tmp.path() + "/f", "x"));
  fs::create_symlink(tmp.path() + "/d", tmp.path() + "/ld");
  fs::create_hard_link(tmp.path() + "/f", tmp.path() + "/hf");
  EXPECT_TRUE(sameFile(tmp.path() + "/d", tmp.path() + "/ld"));
  EXPECT_TRUE(sameFile(tmp.path() + "/f", tmp.path() + "/hf"));
  EXPECT_TRUE(sameFile(tmp.path() + "/d", tmp.path() + "/d/."));
  EXPECT_FALSE(sameFile(tmp.path() + "/d", tmp.path() + "/f"));
  // Equal path text is not enough: a missing file is not the same as itself.
  EXPECT_FALSE(sameFile(tmp.path() + "/missing", tmp.path() + "/missing"));
}

TEST(SlashPaths, CleanAndValidate) {
  struct Case {
    const char* in;
    const char* clean;
    bool valid;
  };
  // |valid| is the verdict on the cleaned form. "a/.." loses "a" to the ".." and becomes ".",
  // which is not valid, while "/../x" becomes "/x" and fails for its leading slash.
  constexpr Case kCases[] = {
      {"./app/y.dll", "app/y.dll", true}, {"a//b/", "a/b", true}, {"a/../b", "b", true},
      {"../evil", "../evil", false},      {"/abs", "/abs", false}, {".", ".", false},
      {"a/..", ".", false},               {"/../x", "/x", false},  {"", ".", false},
  };
  for (const auto& c : kCases) {
    std::string cleaned = internal::CleanSlashPath(c.in);
    EXPECT_EQ(cleaned, c.clean) << c.in;
    EXPECT_EQ(internal::ValidRelativePath(cleaned), c.valid) << c.in;
  }
  // The validator does not clean: "a//b" is refused here although its cleaned form "a/b" would
  // pass.
  EXPECT_FALSE(internal::ValidRelativePath("a//b"));
  EXPECT_FALSE(internal::ValidRelativePath("a/./b"));
  EXPECT_FALSE(internal::ValidRelativePath("a/"));
}

}  // namespace
}  // namespace vesk::update
