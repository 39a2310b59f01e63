/*
 * Checks the rules for reading foreign drag data against in-memory fakes, with no real OLE object
 * involved. fakeSource answers the calls that oleOffer and readDrop make and counts them, so a
 * test can check both the result and how often the source was touched. fakeStream plays the same
 * part for readDragStream, with results and byte counts that a row can script. The flow follows a
 * drag: first the offer built from enumeration and probes, then the stream reads and their size
 * limit, then the drop that turns native bytes into transfer data. Table rows build fresh fakes,
 * because counters and positions are never reset.
 */
#include "framework/internal/windows/offered_data.h"

#include <gtest/gtest.h>

#include <deque>

namespace vesk::windows {
namespace {

// A foreign data object: what it enumerates, what it answers and what it holds.
class fakeSource final : public offerReader {
 public:
  bool enumerates = true;
  bool endless = false;
  std::vector<offeredEntry> entries;
  std::vector<uint32_t> answers;  // QueryGetData in global memory
  std::map<uint32_t, Result<std::string>> bytes;
  std::optional<std::vector<std::string>> paths;
  bool own = false;
  int nexts = 0, reads = 0, path_reads = 0;
  std::vector<uint32_t> read_ids;

  bool Enumerate() override { return enumerates; }
  std::optional<offeredEntry> Next() override {
    ++nexts;
    // The same id comes back forever, so a caller without a cap of its own would never return.
    if (endless) return offeredEntry{kCFUnicodeText};
    // pos_ only moves forward and Enumerate does not reset it, so a fakeSource can be listed once;
    // a second enumeration would look empty.
    if (static_cast<size_t>(pos_) >= entries.size()) return std::nullopt;
    return entries[pos_++];
  }
  // Independent of entries on purpose: a probe can find an id the enumeration never listed, and an
  // enumerated id can be denied here.
  bool Offers(uint32_t id) override { return std::find(answers.begin(), answers.end(), id) != answers.end(); }
  Result<std::string> Bytes(uint32_t id) override {
    // Counted before the lookup, so a failed read counts as well and a test for zero reads also
    // catches attempts.
    ++reads;
    read_ids.push_back(id);
    auto it = bytes.find(id);
    if (it == bytes.end()) return Fail(Error("transfer: representation unavailable"));
    return it->second;
  }
  std::optional<std::vector<std::string>> Paths() override {
    ++path_reads;
    return paths;
  }
  bool Own() override { return own; }

 private:
  int pos_ = 0;
};

// Standard formats have fixed ids and bypass the registry; every other name is registered.
// Expected and actual ids agree only because both sides use the same reg and a name keeps its id
// there.
uint32_t idOf(formatRegistry& reg, const std::string& name) {
  static const std::map<std::string, uint32_t> kStandard = {
      {"CF_UNICODETEXT", kCFUnicodeText}, {"CF_HDROP", kCFHDrop}, {"CF_DIB", kCFDIB}, {"CF_DIBV5", kCFDIBV5}};
  auto it = kStandard.find(name);
  return it != kStandard.end() ? it->second : reg.Register(name);
}

std::string u16(std::u16string_view s) {
  std::string out;
  // Writes UTF-16 with the low byte first, as Windows holds it: U+00E9 becomes E9 00. No
  // terminating zero is added, so a row that wants one appends two zero bytes itself.
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(OleOffer, FormatsTableAndFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> enumerated;
    std::vector<std::string> answered;
    bool own;
    std::vector<std::string> formats;
    // Only the pairs listed here are looked up. Further entries in the resulting table go
    // unnoticed, so a row can name just the mapping it is about.
    std::map<std::string, std::string> table;  // MIME type -> native name
    // These two differ for a drag of one's own: it still reports that it has files, but the paths
    // stay out of the offer.
    bool has_files;
    bool files_shown;
  };
  const Case kCases[] = {
      {"shell file drag", {"CF_HDROP"}, {"CF_HDROP"}, false,
       {"application/x-vesk-file-list", "text/uri-list"},
       {{"application/x-vesk-file-list", "CF_HDROP"}, {"text/uri-list", "CF_HDROP"}}, true, true},
      {"own drag shows no files", {"CF_HDROP"}, {}, true,
       {"application/x-vesk-file-list", "text/uri-list"}, {{"text/uri-list", "CF_HDROP"}}, true, false},
      {"session marks the drag own and is not listed", {"CF_UNICODETEXT", "application/x-vesk-drag-session", "CF_HDROP"},
       {}, false, {"text/plain", "application/x-vesk-file-list", "text/uri-list"},
       {{"text/plain", "CF_UNICODETEXT"}}, true, false},
      {"URL after the file list wins the uri list", {"CF_HDROP"}, {"CF_HDROP", "UniformResourceLocatorW"}, false,
       {"application/x-vesk-file-list", "text/uri-list"},
       {{"text/uri-list", "UniformResourceLocatorW"}, {"application/x-vesk-file-list", "CF_HDROP"}}, true, true},
      {"PNG beats both bitmaps", {"CF_DIB", "PNG", "CF_DIBV5"}, {}, false, {"image/png"},
       {{"image/png", "PNG"}}, false, false},
      {"DIBV5 replaces DIB", {"CF_DIB", "CF_DIBV5"}, {}, false, {"image/png"}, {{"image/png", "CF_DIBV5"}}, false,
       false},
      {"DIB after DIBV5 leaves it", {"CF_DIBV5", "CF_DIB"}, {"CF_DIBV5", "CF_DIB"}, false, {"image/png"},
       {{"image/png", "CF_DIBV5"}}, false, false},
      {"rich text and MIME-named formats", {"Rich Text Format", "text/x-moz-url", "HTML Format"}, {}, false,
       {"text/rtf", "text/x-moz-url", "text/html"},
       {{"text/rtf", "Rich Text Format"}, {"text/x-moz-url", "text/x-moz-url"}, {"text/html", "HTML Format"}}, false,
       false},
      {"names with line breaks and companions are not offered",
       {"bad\nname", "bad\rname", "Vesk.Transfer.Length:text/plain", "CF_UNICODETEXT"}, {}, false, {"text/plain"},
       {{"text/plain", "CF_UNICODETEXT"}}, false, false},
      {"probe finds what the enumerator hid", {}, {"HTML Format", "CF_UNICODETEXT"}, false,
       {"text/plain", "text/html"}, {{"text/plain", "CF_UNICODETEXT"}, {"text/html", "HTML Format"}}, false, false},
  };
  for (const auto& c : kCases) {
    stableFormatRegistry reg;
    fakeSource src;
    src.own = c.own;
    // Only the id is given, so the other members keep the defaults of offeredEntry. Those defaults
    // must describe an entry that counts, or every enumerated row would come out empty.
    for (const auto& n : c.enumerated) src.entries.push_back({idOf(reg, n)});
    for (const auto& n : c.answered) src.answers.push_back(idOf(reg, n));
    // Seven bytes: the five of the token and two zeros, which must be gone from the Session
    // checked below. The token is held in every row, even where the session format is not
    // enumerated, so an uncalled-for read would succeed and show in the read count.
    src.bytes.emplace(reg.Register(kDragSession), std::string("tok-1\0\0", 7));
    // Every row has a path to give, so an empty Files comes from the rule under test and not from
    // a source without paths.
    src.paths = std::vector<std::string>{"C:\\a.txt"};
    const auto got = oleOffer(reg, src, 3, 0);
    EXPECT_EQ(got.drag.Offer.Formats, c.formats) << c.name;
    for (const auto& [mime, native] : c.table) {
      auto it = got.formats.find(mime);
      // A fatal check, since the iterator is dereferenced on the next line.
      ASSERT_NE(it, got.formats.end()) << c.name << " " << mime;
      EXPECT_EQ(it->second, idOf(reg, native)) << c.name << " " << mime;
    }
    EXPECT_EQ(got.drag.HasFiles, c.has_files) << c.name;
    EXPECT_EQ(!got.drag.Offer.Files.empty(), c.files_shown) << c.name;
    const bool session = std::find(c.enumerated.begin(), c.enumerated.end(), std::string(kDragSession)) !=
                         c.enumerated.end();
    EXPECT_EQ(got.drag.Session, session ? "tok-1" : "") << c.name;
    // Only the session token is read before the drop.
    EXPECT_EQ(src.reads, session ? 1 : 0) << c.name;
  }
}

// An entry counts when it has the content aspect, covers the whole data (index -1), comes as
// global memory or a stream, and has an id that fits in 16 bits. Each refused row breaks just one
// of these. Cut to 16 bits, 0x1000D would be 13, which is CF_UNICODETEXT, so a missing range check
// would show up as offered text.
TEST(OleOffer, EntriesThatDoNotCount) {
  struct Case {
    const char* name;
    offeredEntry entry;
    bool counted;
  };
  const Case kCases[] = {
      {"global memory", {kCFUnicodeText, kAspectContent, -1, kTymedHGlobal}, true},
      {"stream only", {kCFUnicodeText, kAspectContent, -1, kTymedIStream}, true},
      {"file medium only", {kCFUnicodeText, kAspectContent, -1, 2}, false},
      {"thumbnail aspect", {kCFUnicodeText, 2, -1, kTymedHGlobal}, false},
      {"one page index", {kCFUnicodeText, kAspectContent, 0, kTymedHGlobal}, false},
      {"id beyond 16 bits", {0x1000D, kAspectContent, -1, kTymedHGlobal}, false},
  };
  for (const auto& c : kCases) {
    stableFormatRegistry reg;
    fakeSource src;
    src.entries = {c.entry};
    // The source answers no probe, so a format in the result can only come from the one enumerated
    // entry.
    const auto got = oleOffer(reg, src, 1, 0);
    EXPECT_EQ(got.drag.Offer.Formats.size(), c.counted ? 1u : 0u) << c.name;
  }
}

TEST(OleOffer, EnumeratorsAreBounded) {
  stableFormatRegistry reg;
  fakeSource endless;
  endless.endless = true;
  const auto got = oleOffer(reg, endless, 1, 0);
  // The cap is on calls to Next, not on distinct formats: all the entries carry one id, and the
  // offer still lists text/plain just once.
  EXPECT_EQ(endless.nexts, kMaxOfferedFormats);
  EXPECT_EQ(got.drag.Offer.Formats, std::vector<std::string>{"text/plain"});

  fakeSource none;
  none.enumerates = false;
  // When enumeration cannot start, the offer rests on the probes alone, and Next must not be
  // called at all.
  none.answers = {kCFUnicodeText};
  EXPECT_EQ(oleOffer(reg, none, 1, 0).drag.Offer.Formats, std::vector<std::string>{"text/plain"});
  EXPECT_EQ(none.nexts, 0);
}

TEST(OleOffer, OperationsAndSuggestion) {
  struct Case {
    uint32_t effects, keys;
    transfer::Operation ops, suggested;
  };
  // Effects are bits: copy 1, move 2, link 4. Link is masked out, so 7 gives 3 and 4 gives 0.
  // Control suggests copy (1) and Shift suggests move (2); with both held, copy wins. The last row
  // has only the left mouse button down (1), which suggests nothing.
  const Case kCases[] = {
      {1, 0, 1, 0}, {3, 0, 3, 0}, {7, 0, 3, 0}, {4, 0, 0, 0},  // link only offers nothing
      {3, kMKControl, 3, 1}, {3, kMKShift, 3, 2}, {3, kMKControl | kMKShift, 3, 1}, {3, 1, 3, 0},
  };
  for (const auto& c : kCases) {
    stableFormatRegistry reg;
    fakeSource src;
    const auto got = oleOffer(reg, src, c.effects, c.keys);
    EXPECT_EQ(got.drag.Offer.Operations, c.ops) << c.effects << "/" << c.keys;
    EXPECT_EQ(got.drag.Offer.Suggested, c.suggested) << c.effects << "/" << c.keys;
  }
}

// A stream with a position, scripted results and a claimed count.
class fakeStream final : public dragStream {
 public:
  struct step {
    int32_t hr;
    uint32_t claimed;  // count reported; bytes copied are min(claimed, what is left)
  };
  std::string content;
  size_t pos = 0;
  bool seekable = true;
  std::deque<step> script;  // empty: S_OK with whatever is left, then 0

  bool Rewind() override {
    if (!seekable) return false;
    pos = 0;
    return true;
  }
  int32_t Read(char* buf, uint32_t cap, uint32_t& got) override {
    // pos must not pass the end of content, or this unsigned subtraction wraps. A start equal to
    // the size is fine and leaves 0.
    const size_t left = content.size() - pos;
    // Also taken once a script has run out, so a reader that goes on after its last scripted step
    // gets the remaining content and the row fails on the extra bytes.
    if (script.empty()) {
      got = static_cast<uint32_t>(std::min<size_t>(left, cap));
      std::copy_n(content.data() + pos, got, buf);
      pos += got;
      return 0;
    }
    const step s = script.front();
    script.pop_front();
    // The copy is bounded by the content, the claim and the buffer, while got reports the claim
    // unchanged. With 3 bytes of content and a claim of 65537, 3 are copied and 65537 reported, so
    // a lying stream can be played without overrunning buf.
    const size_t n = std::min<size_t>({left, s.claimed, cap});
    std::copy_n(content.data() + pos, n, buf);
    pos += n;
    got = s.claimed;
    return s.hr;
  }
};

TEST(ReadDragStream, Table) {
  struct Case {
    const char* name;
    std::string content;
    size_t start;
    bool seekable;
    std::vector<fakeStream::step> script;
    const char* want;  // null: an error
    const char* err;
  };
  // Result 0 is S_OK, 1 is S_FALSE and 0x80004005 is E_FAIL. A step of {0, 0} ends the read
  // although more steps follow, and S_FALSE ends it after its bytes are kept. Bytes read before a
  // failure are dropped with the error. The last row works only while readDragStream passes a
  // buffer of at most 65536 bytes.
  const Case kCases[] = {
      {"whole content in chunks", "abcdef", 0, true, {{0, 2}, {0, 4}, {0, 0}}, "abcdef", nullptr},
      {"left at its end is read from the start", "abcdef", 6, true, {}, "abcdef", nullptr},
      {"S_OK with no bytes ends", "abc", 0, true, {{0, 0}, {0, 3}}, "", nullptr},
      {"S_FALSE ends keeping its bytes", "abcdef", 0, true, {{1, 3}, {0, 3}}, "abc", nullptr},
      {"cannot seek", "abc", 0, false, {}, nullptr, "vesk: cannot seek drag stream"},
      {"failure half-way", "abcdef", 0, true, {{0, 3}, {static_cast<int32_t>(0x80004005), 0}}, nullptr,
       "vesk: cannot read drag stream"},
      {"claims more than the buffer", "abc", 0, true, {{0, 65537}}, nullptr, "vesk: cannot read drag stream"},
  };
  for (const auto& c : kCases) {
    fakeStream s;
    s.content = c.content;
    s.pos = c.start;
    s.seekable = c.seekable;
    s.script.assign(c.script.begin(), c.script.end());
    auto got = readDragStream(s);
    // Null selects the error branch. An empty string is different: a successful read of no bytes.
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
    }
  }
}

// The limit is inclusive: kReadLimit bytes pass and one more is refused with an error, not cut
// short.
TEST(ReadDragStream, SixtyFourMiBLimit) {
  fakeStream exact;
  exact.content.assign(kReadLimit, 'x');
  auto got = readDragStream(exact);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), kReadLimit);

  fakeStream over;
  over.content.assign(kReadLimit + 1, 'x');
  auto refused = readDragStream(over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "vesk: drag representation exceeds 64 MiB");

  // The same bound and message apply to a global memory block, whose size is known before anything
  // is copied.
  EXPECT_TRUE(checkDragBlockSize(kReadLimit).has_value());
  auto block = checkDragBlockSize(kReadLimit + 1);
  ASSERT_FALSE(block.has_value());
  EXPECT_EQ(block.error().Message(), "vesk: drag representation exceeds 64 MiB");
}

TEST(ReadDrop, Table) {
  // The Windows style is passed here and again to readDrop, so both sides read drive letters and
  // backslashes alike.
  const std::string kFileA = transfer::fileURL("C:\\a b.txt", transfer::PathStyle::kWindows).value();
  const std::string kFileB = transfer::fileURL("D:\\c.png", transfer::PathStyle::kWindows).value();
  struct Case {
    const char* name;
    std::vector<std::string> asked;
    std::optional<std::vector<std::string>> paths;
    std::map<std::string, std::string> native;  // native name -> bytes held
    std::vector<std::pair<std::string, std::string>> want;  // null err: the item
    const char* err;
    // Counts the paths readDrop returns, which is not the number of file URLs: the relative path
    // is returned, yet makes no URL.
    size_t paths_back;
  };
  const std::string html_ok = htmlData("<b>x</b>");
  // One RGBA pixel of four bytes. Together with the stub encoder the expected "png:1x1" shows that
  // the bitmap was decoded and its size carried over.
  const std::string dib = imageToDIB(rgbaImage{1, 1, std::string("\x10\x20\x30\xff", 4)});
  // Text loses its carriage returns, so "x\r\ny" arrives as "x\ny". The URL row carries a UTF-16
  // terminator that must not reach the result, and its E9 00 becomes the UTF-8 bytes C3 A9. A path
  // that makes no URL drops only its own type, while a type that cannot be read refuses the whole
  // drop.
  const Case kCases[] = {
      {"file URLs of the dropped paths", {"text/uri-list"}, std::vector<std::string>{"C:\\a b.txt", "D:\\c.png"}, {},
       {{"text/uri-list", kFileA + "\r\n" + kFileB}}, nullptr, 2},
      {"both file lists read the paths once", {"application/x-vesk-file-list", "text/uri-list"},
       std::vector<std::string>{"C:\\a b.txt"}, {},
       {{"application/x-vesk-file-list", kFileA}, {"text/uri-list", kFileA}}, nullptr, 1},
      {"relative path skips the type", {"text/uri-list", "text/plain"}, std::vector<std::string>{"a.txt"},
       {{"CF_UNICODETEXT", u16(u"x\r\ny")}}, {{"text/plain", "x\ny"}}, nullptr, 1},
      {"no paths refuse the drop", {"text/uri-list"}, std::nullopt, {}, {}, "transfer: representation unavailable",
       0},
      {"type not offered refuses the drop", {"text/plain", "text/calendar"}, std::nullopt,
       {{"CF_UNICODETEXT", u16(u"x")}}, {}, "transfer: representation unavailable", 0},
      {"html cut to its fragment", {"text/html"}, std::nullopt, {{"HTML Format", html_ok}}, {{"text/html", "<b>x</b>"}},
       nullptr, 0},
      {"html without a fragment refuses", {"text/html"}, std::nullopt, {{"HTML Format", "Version:0.9\r\n<b>x</b>"}},
       {}, "vesk: invalid HTML Format data", 0},
      {"rich text byte for byte", {"text/rtf"}, std::nullopt, {{"Rich Text Format", std::string("{\\rtf1\0}", 8)}},
       {{"text/rtf", std::string("{\\rtf1\0}", 8)}}, nullptr, 0},
      {"URL decoded from UTF-16", {"text/uri-list"}, std::nullopt,
       {{"UniformResourceLocatorW", u16(u"https://e.x/\u00e9") + std::string(2, '\0')}},
       {{"text/uri-list", "https://e.x/\xc3\xa9"}}, nullptr, 0},
      {"bitmap encoded as PNG", {"image/png"}, std::nullopt, {{"CF_DIB", dib}}, {{"image/png", "png:1x1"}}, nullptr, 0},
      {"unreadable representation refuses", {"text/plain"}, std::nullopt, {}, {},
       "transfer: representation unavailable", 0},
      {"a type asked twice is read once", {"text/plain", "text/plain"}, std::nullopt, {{"CF_UNICODETEXT", u16(u"t")}},
       {{"text/plain", "t"}}, nullptr, 0},
  };
  for (const auto& c : kCases) {
    stableFormatRegistry reg;
    fakeSource src;
    src.paths = c.paths;
    // These types are always in the table, even when the source holds nothing for them. So the
    // unreadable row fails at the read, and text/calendar fails earlier, at the lookup.
    sourceTable table = {
        {"text/uri-list", kCFHDrop}, {"application/x-vesk-file-list", kCFHDrop}, {"text/plain", kCFUnicodeText}};
    for (const auto& [native, held] : c.native) {
      const uint32_t id = idOf(reg, native);
      src.bytes.emplace(id, held);
      // Overwrites a default where the MIME type is the same: with UniformResourceLocatorW held,
      // text/uri-list points to that format and no longer to CF_HDROP, so the paths are not used.
      table[oleFormat(reg, id)] = static_cast<uint16_t>(id);
    }
    platform::DataDragEvent drag;
    drag.Formats = c.asked;
    const auto to_png = [](const rgbaImage& img) -> Result<std::string> {
      return "png:" + std::to_string(img.width) + "x" + std::to_string(img.height);
    };
    auto got = readDrop(reg, src, drag, table, to_png, transfer::PathStyle::kWindows);
    EXPECT_LE(src.path_reads, 1) << c.name;
    if (c.err) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), c.err) << c.name;
      // A refused drop leaves no partial data behind, even when an earlier type had already been
      // read, as with text/plain before text/calendar.
      EXPECT_TRUE(drag.Data.Formats().empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->size(), c.paths_back) << c.name;
    const auto items = drag.Data.Items();
    // All representations belong to one item, however many types were asked for. The check is
    // fatal because items[0] is used below.
    ASSERT_EQ(items.size(), 1u) << c.name;
    std::vector<std::string> want_formats;
    for (const auto& [mime, bytes] : c.want) {
      want_formats.push_back(mime);
      auto read = items[0].Read(mime);
      ASSERT_TRUE(read.has_value()) << c.name << " " << mime;
      EXPECT_EQ(*read, bytes) << c.name << " " << mime;
    }
    // The order is the order asked, with skipped and repeated types left out.
    EXPECT_EQ(items[0].Formats(), want_formats) << c.name;
  }
}

// Data already in the event makes readDrop return before it looks at the source. That is why a
// null encoder can be passed, and why the differing "foreign" text would betray a read.
TEST(ReadDrop, OwnDataIsNotReadAgain) {
  stableFormatRegistry reg;
  fakeSource src;
  src.bytes.emplace(kCFUnicodeText, u16(u"foreign"));
  platform::DataDragEvent drag;
  drag.Data = transfer::TextData("local");
  drag.Formats = {"text/plain"};
  auto got = readDrop(reg, src, drag, {{"text/plain", kCFUnicodeText}}, nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(src.reads, 0);
  EXPECT_EQ(drag.Data.Read("text/plain").value(), "local");
}

}  // namespace
}  // namespace vesk::windows
