/*
 * Pins the bytes that the clipboard conversions write and the values they read back. Small helpers
 * build byte strings from numbers and print them as hex; the table tests feed each case to a
 * conversion and name it on failure. Text, dropped files, HTML and bitmaps come first. The later
 * tests build whole offers from fake sources and call the providers behind each format, which lead
 * back to the same conversions.
 */
#include "framework/internal/windows/clipboard_formats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk::windows {
namespace {

// Ints let values above 127 be listed without a narrowing error, and the string keeps zero bytes
// because it carries its length.
std::string bytes(std::initializer_list<int> v) {
  std::string out;
  for (int b : v) out.push_back(static_cast<char>(b));
  return out;
}

// The loop variable is unsigned: as a signed char, 0xD8 >> 4 would be a negative index instead of
// 13.
std::string hex(std::string_view s) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The result ends in one 16-bit zero, so a NUL inside the text is dropped, or a reader would stop
// there. U+1F600 becomes a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
// give D83D and lower ten bits 0x200 give DE00, stored low byte first.
TEST(UTF16Bytes, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"letter", "a", bytes({0x61, 0, 0, 0})},
      {"empty", "", bytes({0, 0})},
      {"NUL dropped", std::string("a\0b", 3), bytes({0x61, 0, 0x62, 0, 0, 0})},
      {"astral pair", "\xF0\x9F\x98\x80", bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
      {"bad byte", "\xFF", bytes({0xFD, 0xFF, 0, 0})},
  };
  for (const auto& c : kCases) EXPECT_EQ(hex(utf16Bytes(c.text)), hex(c.want)) << c.name;
}

// Reading stops at the first 16-bit zero or at the end of the data. An unpaired surrogate becomes
// U+FFFD, and a lone high one does not swallow the unit after it: D83D 0061 reads as U+FFFD, then
// a.
TEST(OleText, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case kCases[] = {
      {"terminated", bytes({0x61, 0, 0, 0, 0x62, 0}), "a"},
      {"no terminator", bytes({0x61, 0, 0x62, 0}), "ab"},
      {"odd last byte ignored", bytes({0x61, 0, 0x62}), "a"},
      {"pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"lone high", bytes({0x3D, 0xD8, 0x61, 0}), "\xEF\xBF\xBD" "a"},
      {"lone low", bytes({0x00, 0xDE}), "\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(oleText(c.in), c.want) << c.name;
}

TEST(UnicodeText, LineEndingsBothWays) {
  // LF, CR and CRLF each become one CRLF: four letters and three pairs are 10 units, and with the
  // terminator 22 bytes.
  const std::string written = utf16Bytes(crlfText("a\nb\rc\r\nd"));
  EXPECT_EQ(oleText(written), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(written.size(), 2u * (10 + 1));
  EXPECT_EQ(unicodeTextFrom(written), "a\nb\nc\nd");
  EXPECT_EQ(unicodeTextFrom(utf16Bytes("x\ry\r\n")), "x\ry\n") << "a lone CR stays";
  EXPECT_EQ(crlfText("\n\n\r\r"), "\r\n\r\n\r\n\r\n");
}

TEST(DropFiles, LayoutAndReadingBack) {
  // An empty list is the 20-byte header and one 16-bit zero. The first field is the offset of the
  // path list, 20, and the 1 at byte 16 marks the paths as UTF-16.
  EXPECT_EQ(hex(dropFiles({})), hex(bytes({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0})));
  const std::string block = dropFiles({"C:\\a", "D:\\\xC3\xA9"});
  // Each path is four units and a terminator, 10 bytes; one more zero unit ends the list. The é is
  // two bytes in the UTF-8 input but one unit here.
  EXPECT_EQ(block.size(), 20u + 10 + 10 + 2);
  auto paths = dropFilesPaths(block);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, (std::vector<std::string>{"C:\\a", "D:\\\xC3\xA9"}));

  std::string header = dropFiles({}).substr(0, 20);
  std::string narrow = header;
  narrow[16] = 0;  // fWide 0
  struct Case {
    const char* name;
    std::string block;
    bool ok;
    std::vector<std::string> want;
  };
  // A path cut off before its own terminator is left out, while a missing final zero does no harm.
  // An empty path ends the list, so C:\y after it is not returned. With the wide flag at 0 the
  // paths are single bytes, and E9 comes back as UTF-8 C3 A9.
  const Case kCases[] = {
      {"no final NUL", header + utf16Bytes("C:\\x"), true, {"C:\\x"}},
      {"last path without its NUL", header + utf16Bytes("C:\\x") + bytes({0x41, 0}), true, {"C:\\x"}},
      {"empty path skipped", header + utf16Bytes("C:\\x") + bytes({0, 0}) + utf16Bytes("C:\\y"), true, {"C:\\x"}},
      {"narrow paths", narrow + std::string("C:\\n\0\xE9\0\0", 7), true, {"C:\\n", "\xC3\xA9"}},
      {"short header", header.substr(0, 19), false, {}},
      {"list start past the end", [&] {
         std::string b = header;
         b[0] = 30;
         return b;
       }(), false, {}},
      {"list start inside the header", [&] {
         std::string b = header + utf16Bytes("C:\\x");
         b[0] = 4;
         return b;
       }(), false, {}},
      {"odd byte count", header + utf16Bytes("C:\\x") + "\x01", true, {"C:\\x"}},
  };
  for (const auto& c : kCases) {
    auto got = dropFilesPaths(c.block);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (!got) continue;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // One byte above the limit with a well-formed header, so the size alone can cause the refusal.
  std::string huge(kReadLimit + 1, '\0');
  std::memcpy(huge.data(), header.data(), 20);
  EXPECT_FALSE(dropFilesPaths(huge).has_value()) << "a block above the read limit";
}

TEST(CFHTML, WrittenOffsets) {
  const std::string doc = htmlData("<b>hi</b>");  // 9 bytes
  const std::string eight = htmlData("<b>h</b>");
  // 178 is a 105-byte header, 32 bytes of markup, the 8-byte fragment, 32 more bytes of markup and
  // a NUL. EndHTML is 177, so the NUL lies outside the HTML.
  EXPECT_EQ(eight.size(), 178u);
  // Offsets are padded to ten digits, so the header's length does not depend on the numbers
  // written in it.
  EXPECT_EQ(eight.substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000177\r\nStartFragment:0000000137\r\n"
            "EndFragment:0000000145\r\n");
  EXPECT_EQ(eight.back(), '\0');
  EXPECT_EQ(htmlFragment(eight), "<b>h</b>");
  EXPECT_EQ(htmlFragment(doc), "<b>hi</b>");
  EXPECT_EQ(htmlFragment(htmlData("")), "");
}

TEST(CFHTML, ReadingOffsetsFromOtherPrograms) {
  struct Case {
    const char* name;
    std::string doc;
    std::optional<std::string> want;
  };
  const std::string body = "0123456789";
  // Offsets count from the start of the whole data, header lines included, with the end exclusive:
  // bytes 2 to 5 of StartFragment are art. Blanks around a number are accepted; a minus sign, a
  // trailing letter, a 20-digit number or a missing line end makes the read fail. Equal offsets
  // give an empty fragment, which is not the same as none.
  const Case kCases[] = {
      {"plain", "StartFragment:2\r\nEndFragment:5\r\n" + body, "art"},
      {"blanks around the digits", "StartFragment:  2 \r\nEndFragment:\t5\t\n" + body, "art"},
      {"end beyond the data", "StartFragment:2\r\nEndFragment:999\r\n", std::nullopt},
      {"start missing", "EndFragment:5\r\n" + body, std::nullopt},
      {"negative start", "StartFragment:-2\r\nEndFragment:5\r\n", std::nullopt},
      {"reversed", "StartFragment:6\r\nEndFragment:5\r\n", std::nullopt},
      {"no line end after the key", "StartFragment:2\r\nEndFragment:5", std::nullopt},
      {"not a number", "StartFragment:2x\r\nEndFragment:5\r\n", std::nullopt},
      {"huge number", "StartFragment:99999999999999999999\r\nEndFragment:5\r\n", std::nullopt},
      {"empty fragment at the end", "StartFragment:32\r\nEndFragment:32\r\n", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(htmlFragment(c.doc), c.want) << c.name;
  EXPECT_EQ(htmlOffset("A:1\r\nA:2\r\n", "A:"), 1) << "the first occurrence counts";
  EXPECT_EQ(htmlOffset("A: \r\n", "A:"), -1);
}

rgbaImage pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {1, 1, bytes({r, g, b, a})}; }

// Copies the bytes because the offset may not be aligned for a 32-bit read. Four bytes must remain
// after the offset, and the host must be little-endian.
uint32_t le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(DIB, WrittenHeadersAndPixels) {
  const std::string dib = imageToDIB(pixel(255, 0, 0, 128));
  const std::string v5 = imageToDIBV5(pixel(255, 0, 0, 128));
  ASSERT_EQ(dib.size(), 44u);
  ASSERT_EQ(v5.size(), 128u);
  // Pixels are stored blue, green, red, alpha. Over white, red stays 255, while green and blue
  // become (0 * 128 + 255 * 127 + 127) / 255 = 127, or 7F.
  EXPECT_EQ(hex(dib.substr(40)), "7F 7F FF FF") << "flattened onto white";
  EXPECT_EQ(hex(v5.substr(124)), "00 00 FF 80") << "straight alpha";
  struct Field {
    const std::string* d;
    size_t off;
    uint32_t want;
  };
  // Offset 12 holds two 16-bit fields read as one number: 1 plane in the low half, 32 bits per
  // pixel in the high half. Offset 16 is the compression, 0 for the plain form and 3 for V5, whose
  // colour masks stand at 40 to 52.
  const Field kFields[] = {
      {&dib, 0, 40},          {&dib, 4, 1},           {&dib, 8, 1},           {&dib, 12, 1 | (32 << 16)},
      {&dib, 16, 0},          {&dib, 20, 4},          {&v5, 0, 124},          {&v5, 8, 1},
      {&v5, 16, 3},           {&v5, 40, 0x00FF0000},  {&v5, 44, 0x0000FF00},  {&v5, 48, 0x000000FF},
      {&v5, 52, 0xFF000000},  {&v5, 56, 0x73524742},  {&v5, 108, 4},          {&v5, 112, 0},
  };
  for (const auto& f : kFields) EXPECT_EQ(le32(*f.d, f.off), f.want) << f.off;
  // Rows go bottom-up: the top row of a 1 × 2 image is stored last.
  const rgbaImage two{1, 2, bytes({1, 2, 3, 255, 4, 5, 6, 255})};
  EXPECT_EQ(hex(imageToDIBV5(two).substr(124)), "06 05 04 FF 03 02 01 FF");
  // The flatten formula at its ends.
  EXPECT_EQ(hex(imageToDIB(pixel(10, 20, 30, 0)).substr(40)), "FF FF FF FF");
  EXPECT_EQ(hex(imageToDIB(pixel(10, 20, 30, 255)).substr(40)), "1E 14 0A FF");
}

// A DIB header of |size| bytes with the given fields, pixels appended.
std::string dibHeader(uint32_t size, int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
  std::string d(size, '\0');
  // Writes four bytes with no bounds check, so |size| must be at least 20 for the calls below.
  auto put = [&d](size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
  put(0, size);
  put(4, static_cast<uint32_t>(w));
  put(8, static_cast<uint32_t>(h));
  d[12] = 1;
  std::memcpy(d.data() + 14, &bits, 2);
  put(16, compression);
  // The masks end at byte 56. A 40-byte header has no room for them, so the bitfields case appends
  // its masks after the header.
  if (size >= 56) {
    put(40, 0x00FF0000);
    put(44, 0x0000FF00);
    put(48, 0x000000FF);
    put(52, 0xFF000000);
  }
  return d;
}

TEST(DIB, RoundTripsThroughTheV5Header) {
  const rgbaImage img{3, 2, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})};
  auto back = dibToImage(imageToDIBV5(img));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, img);
  // The plain form drops alpha, so the pixel comes back equal because it was opaque to begin with.
  auto flat = dibToImage(imageToDIB(pixel(255, 0, 0, 255)));
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(*flat, pixel(255, 0, 0, 255));
}

// Pictures over a million pixels are converted in slices on several threads:
// every row must land where the one-thread path puts it.
TEST(DIB, LargePicturesConvertLikeSmallOnes) {
  const int64_t w = 1031, h = 1109;  // odd sizes, so the slices are uneven
  rgbaImage img{w, h, std::string(static_cast<size_t>(w * h * 4), '\0')};
  // The pattern repeats after 2048 bytes while a row is 4124 bytes long, so neighbouring rows
  // differ and a misplaced one is noticed.
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<char>((i * 7919) >> 3);
  const std::string v5 = imageToDIBV5(img);
  auto back = dibToImage(v5);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == img) << "the round trip through the V5 header changed pixels";
  const std::string dib = imageToDIB(img);
  ASSERT_EQ(dib.size(), 40 + img.pix.size());
  // Bottom row first; each colour flattened onto white.
  for (int64_t y : {int64_t{0}, h / 2, h - 1}) {
    for (int64_t x : {int64_t{0}, w / 3, w - 1}) {
      const auto* s = reinterpret_cast<const uint8_t*>(img.pix.data()) + (y * w + x) * 4;
      // Source row y is stored as row h - 1 - y, after the 40 header bytes.
      const auto* d = reinterpret_cast<const uint8_t*>(dib.data()) + 40 + ((h - 1 - y) * w + x) * 4;
      const unsigned a = s[3];
      for (int c = 0; c < 3; ++c) {
        // The index 2 - c turns the stored blue, green, red order back into the source's. Adding
        // 127 rounds to nearest: colour 1 at alpha 254 gives 509 / 255, which must be 2 and not 1.
        const unsigned want = (s[2 - c] * a + 255 * (255 - a) + 127) / 255;
        EXPECT_EQ(d[c], want) << x << "," << y << " channel " << c;
      }
      EXPECT_EQ(d[3], 255);
    }
  }
}

TEST(DIB, FlatteningIsExactForEveryColourAndAlpha) {
  // Row a, column c holds alpha a and red c, so the 65,536 pixels cover each pair of the two.
  rgbaImage img{256, 256, std::string(256 * 256 * 4, '\0')};
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      char* p = img.pix.data() + (a * 256 + c) * 4;
      p[0] = static_cast<char>(c), p[1] = static_cast<char>(255 - c), p[2] = static_cast<char>(c / 2);
      p[3] = static_cast<char>(a);
    }
  }
  const std::string dib = imageToDIB(img);
  // Mismatches are counted, since a broken formula could otherwise print up to 196,608 failures.
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const auto* s = reinterpret_cast<const uint8_t*>(img.pix.data()) + (a * 256 + c) * 4;
      const auto* d = reinterpret_cast<const uint8_t*>(dib.data()) + 40 + ((255 - a) * 256 + c) * 4;
      for (int k = 0; k < 3; ++k) {
        const unsigned want = (s[2 - k] * static_cast<unsigned>(a) + 255 * (255 - a) + 127) / 255;
        wrong += d[k] != want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DIB, ReadingOtherProgramsBitmaps) {
  const std::string px2 = bytes({1, 2, 3, 0, 4, 5, 6, 0});  // two 32-bit pixels, alpha 0
  struct Case {
    const char* name;
    std::string dib;
    std::optional<rgbaImage> want;
  };
  // With a 40-byte header and compression 3, three masks take 12 bytes between header and pixels.
  // Under V5, alpha that is 0 throughout reads as opaque, but a single 9 keeps both values, the 0
  // included. A 24-bit row of one pixel is 3 bytes, padded to 4. A 2 × 2 picture at 32 bits needs
  // 16 bytes, so 15 are refused, and INT32_MIN has no positive counterpart in 32 bits.
  const Case kCases[] = {
      {"40-byte bitfields header ignores alpha",
       dibHeader(40, 1, 1, 32, 3) + bytes({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}) + bytes({9, 8, 7, 6}),
       rgbaImage{1, 1, bytes({7, 8, 9, 255})}},
      {"V5 with all alpha 0 reads opaque", dibHeader(124, 1, 2, 32, 3) + px2,
       rgbaImage{1, 2, bytes({6, 5, 4, 255, 3, 2, 1, 255})}},
      {"negative height reads top-down", dibHeader(124, 1, -2, 32, 3) + px2,
       rgbaImage{1, 2, bytes({3, 2, 1, 255, 6, 5, 4, 255})}},
      {"alpha kept when any is set", dibHeader(124, 1, -2, 32, 3) + bytes({1, 2, 3, 0, 4, 5, 6, 9}),
       rgbaImage{1, 2, bytes({3, 2, 1, 0, 6, 5, 4, 9})}},
      {"24-bit rows padded to 4 bytes", dibHeader(40, 1, -2, 24, 0) + bytes({1, 2, 3, 0, 4, 5, 6, 0}),
       rgbaImage{1, 2, bytes({3, 2, 1, 255, 6, 5, 4, 255})}},
      {"short pixel data", dibHeader(40, 2, 2, 32, 0) + std::string(15, '\0'), std::nullopt},
      {"height INT32_MIN", dibHeader(40, 1, INT32_MIN, 32, 0) + std::string(64, '\0'), std::nullopt},
      {"zero width", dibHeader(40, 0, 1, 32, 0) + std::string(4, '\0'), std::nullopt},
      {"negative width", dibHeader(40, -1, 1, 32, 0) + std::string(4, '\0'), std::nullopt},
      {"zero height", dibHeader(40, 1, 0, 32, 0), std::nullopt},
      {"width above the limit", dibHeader(40, (1 << 24) + 1, 1, 32, 0), std::nullopt},
      {"16 bits per pixel", dibHeader(40, 1, 1, 16, 0) + std::string(4, '\0'), std::nullopt},
      {"compressed", dibHeader(40, 1, 1, 32, 1) + std::string(4, '\0'), std::nullopt},
      {"header size beyond the data", [] {
         std::string d = dibHeader(40, 1, 1, 32, 0) + std::string(4, '\0');
         d[0] = static_cast<char>(200);
         return d;
       }(), std::nullopt},
      {"header size below 40", [] {
         std::string d = dibHeader(40, 1, 1, 32, 0) + std::string(4, '\0');
         d[0] = 12;
         return d;
       }(), std::nullopt},
      {"under 40 bytes", std::string(39, '\0'), std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto got = dibToImage(c.dib);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(hex(got->pix), hex(c.want->pix)) << c.name;
    // The height comes back positive even where the header's is negative; the sign tells the row
    // order.
    EXPECT_EQ(got->height, c.want->height) << c.name;
  }
  // 5,000,000 × 4 × 4 bytes is above 64 MiB: refused before the pixels are looked at.
  EXPECT_FALSE(dibToImage(dibHeader(40, 5'000'000, 4, 32, 0)).has_value());
  // Lying masks: not the straight layout, so alpha is not used.
  std::string lying = dibHeader(124, 1, 1, 32, 3) + bytes({1, 2, 3, 77});
  // Byte 52 is the low byte of the alpha mask, which becomes FF000001. The pixel's alpha of 77
  // then reads as FF.
  lying[52] = 1;
  auto got = dibToImage(lying);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(hex(got->pix), "03 02 01 FF");
}

TEST(FormatNames, RegistryAndOleFormat) {
  stableFormatRegistry reg;
  const uint32_t html = reg.Register("HTML Format");
  EXPECT_GE(html, 0xC000u);
  EXPECT_EQ(reg.Register("HTML Format"), html);
  EXPECT_EQ(reg.Register(std::string("HTML\0 Format", 12)), html) << "NUL is dropped";
  EXPECT_EQ(reg.Register(""), 0u);
  struct Case {
    uint32_t id;
    const char* want;
  };
  // A registered name with no MIME type of its own is passed on as it stands. A format without a
  // counterpart and an id that was not registered both give an empty string.
  const Case kCases[] = {
      {kCFUnicodeText, "text/plain"},
      {kCFHDrop, "application/x-vesk-file-list"},
      {kCFDIB, "image/png"},
      {kCFDIBV5, "image/png"},
      {kCFBitmap, ""},
      {html, "text/html"},
      {reg.Register("PNG"), "image/png"},
      {reg.Register("Rich Text Format"), "text/rtf"},
      {reg.Register("UniformResourceLocatorW"), "text/uri-list"},
      {reg.Register("application/x-thing"), "application/x-thing"},
      {0xFFFF, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(oleFormat(reg, c.id), c.want) << c.id;
  struct Name {
    const char* name;
    bool priv;
  };
  // The length name matches as a prefix that includes its colon, and case counts.
  const Name kNames[] = {
      {"application/x-vesk-drag-session", true}, {"DataObject", true}, {"Ole Private Data", true},
      {"Vesk.Transfer.Length:", true},           {"Vesk.Transfer.Length:text/plain", true},
      {"Vesk.Transfer.Length", false},           {"text/plain", false}, {"dataobject", false},
  };
  for (const auto& n : kNames) EXPECT_EQ(privateClipboardFormat(n.name), n.priv) << n.name;
}

offerSource textAndImage(int* decodes) {
  offerSource src;
  src.formats = {"text/plain", "image/png"};
  src.read = [](std::string_view mime) -> Result<std::string> {
    if (mime == "text/plain") return std::string("abc");
    if (mime == "image/png") return std::string("PNGDATA");
    return Fail(Error("transfer: representation unavailable"));
  };
  (void)decodes;
  return src;
}

// The closure keeps the raw pointer, so the counter must outlive the offers built with this
// decoder.
pngDecoder countingDecoder(int* decodes) {
  return [decodes](std::string_view) -> Result<rgbaImage> {
    ++*decodes;
    return rgbaImage{1, 1, bytes({255, 0, 0, 128})};
  };
}

std::vector<std::string> names(formatRegistry& reg, const nativeOffer& o) {
  std::vector<std::string> out;
  for (uint16_t id : o.formats) {
    std::string n = reg.Name(id);
    // Predefined formats have no registered name and show as numbers: 13 is Unicode text, 17 and 8
    // are the DIB forms, 2 is the bitmap handle.
    if (n.empty()) n = "CF" + std::to_string(id);
    out.push_back(n);
  }
  return out;
}

TEST(Offer, ClipboardAndDragOrders) {
  stableFormatRegistry reg;
  int decodes = 0;
  // With the first option true, a MIME type is followed by its length format and then its native
  // forms. Order matters, since a reader may take the first format it can use.
  auto clip = buildOffer(reg, textAndImage(&decodes), {true, false, ""}, countingDecoder(&decodes));
  EXPECT_EQ(names(reg, clip), (std::vector<std::string>{"text/plain", "Vesk.Transfer.Length:text/plain", "CF13",
                                                        "image/png", "Vesk.Transfer.Length:image/png", "PNG", "CF17",
                                                        "CF8", "CF2"}));
  // With it false, the length formats and the uncompressed bitmaps are left out, and the token
  // adds a session format at the end.
  auto drag = buildOffer(reg, textAndImage(&decodes), {false, false, "tok"}, countingDecoder(&decodes));
  EXPECT_EQ(names(reg, drag), (std::vector<std::string>{"text/plain", "CF13", "image/png", "PNG",
                                                        "application/x-vesk-drag-session"}));
  EXPECT_EQ(*drag.providers[static_cast<uint16_t>(reg.Register(kDragSession))](), "tok");
  auto hidden = buildOffer(reg, textAndImage(&decodes), {true, true, ""}, countingDecoder(&decodes));
  ASSERT_FALSE(hidden.formats.empty());
  EXPECT_EQ(reg.Name(hidden.formats.back()), kExcludeHistory);
  EXPECT_EQ(hex(*hidden.providers[hidden.formats.back()]()), "01 00 00 00");
  EXPECT_EQ(decodes, 0) << "nothing is read while the offer is built";

  // The bytes behind each format.
  EXPECT_EQ(hex(*clip.providers[static_cast<uint16_t>(reg.Register("Vesk.Transfer.Length:text/plain"))]()),
            "03 00 00 00 00 00 00 00");
  EXPECT_EQ(*clip.providers[kCFUnicodeText](), utf16Bytes("abc"));
  // The bitmap formats share one decode while the image lives; the cache keeps nothing alive.
  EXPECT_EQ(hex(clip.providers[kCFDIB]()->substr(40)), "7F 7F FF FF");
  EXPECT_EQ(hex(clip.providers[kCFDIBV5]()->substr(124)), "00 00 FF 80");
  EXPECT_EQ(decodes, 2) << "a dead image is decoded again";
}

TEST(Offer, ProviderErrorsAndOtherTypes) {
  stableFormatRegistry reg;
  offerSource src;
  src.formats = {"text/uri-list", "text/html", "application/x-vesk-file-list", "image/png"};
  src.read = [](std::string_view mime) -> Result<std::string> {
    if (mime == "text/html") return std::string("<i>x</i>");
    return Fail(Error("boom"));
  };
  // This succeeds with an empty list, which the URL provider still has to report as an error.
  src.urls = []() -> Result<std::vector<std::string>> { return std::vector<std::string>{}; };
  src.files = []() -> Result<std::vector<std::string>> { return Fail(Error("files failed")); };
  auto o = buildOffer(reg, src, {true, false, ""}, [](std::string_view) -> Result<rgbaImage> { return rgbaImage{}; });
  auto url = o.providers[static_cast<uint16_t>(reg.Register(kURLFormat))]();
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().Message(), "transfer: representation unavailable");
  EXPECT_EQ(o.providers[kCFHDrop]().error().Message(), "files failed");
  EXPECT_EQ(htmlFragment(*o.providers[static_cast<uint16_t>(reg.Register(kHTMLFormat))]()), "<i>x</i>");
  EXPECT_EQ(o.providers[kCFDIB]().error().Message(), "boom") << "the PNG read's error reaches the bitmap formats";
}

TEST(NativeToMime, ReadingConversions) {
  stableFormatRegistry reg;
  // The fake encoder puts the width into its result, which shows that the decoded picture reached
  // it.
  auto png = [](const rgbaImage& img) -> Result<std::string> { return "png " + std::to_string(img.width); };
  EXPECT_EQ(*nativeToMime(reg, kCFUnicodeText, utf16Bytes("a\r\nb"), png), "a\nb");
  // URL text keeps its CRLF, unlike the plain text above.
  EXPECT_EQ(*nativeToMime(reg, reg.Register(kURLFormat), utf16Bytes("http://x/\r\n"), png), "http://x/\r\n");
  EXPECT_EQ(*nativeToMime(reg, reg.Register(kHTMLFormat), htmlData("<p>"), png), "<p>");
  EXPECT_EQ(*nativeToMime(reg, kCFDIBV5, imageToDIBV5(pixel(1, 2, 3, 4)), png), "png 1");
  EXPECT_EQ(nativeToMime(reg, kCFDIB, "short", png).error().Message(), "vesk: cannot convert bitmap");
  EXPECT_FALSE(nativeToMime(reg, reg.Register(kHTMLFormat), "StartFragment:9\r\n", png).has_value());
  EXPECT_EQ(*nativeToMime(reg, reg.Register("PNG"), std::string("\0x", 2), png), std::string("\0x", 2));
}

}  // namespace
}  // namespace vesk::windows
