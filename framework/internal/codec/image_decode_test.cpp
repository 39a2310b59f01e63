/*
 * Checks decoding from encoded bytes to premultiplied RGBA pixels for PNG, JPEG, GIF, WebP and
 * BMP. Cases build small files, patch single bytes or whole chunks where damage is wanted, and
 * compare the result with known pixels, another decode of the same picture or the text of the
 * error. Lossless formats are compared exactly, lossy ones within a tolerance. decodeImage gives
 * the picture at its stored size, while DecodeScaled also takes a limit for the longer side, with
 * 0 for no limit. Several PNG tests run with and without a limit, because a limit brings in the
 * row-by-row decoder of png_stream, which has to agree with the whole-image one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "framework/base/testing/image_encode.h"
#include "framework/internal/codec/codec.h"
#include "framework/internal/codec/png_stream.h"

namespace vesk::codec {
namespace {


// Records a test failure with the decoder's message and returns null when decoding fails.
// ADD_FAILURE does not stop the test, so callers assert on the pointer before they read pixels.
std::shared_ptr<scene::Image> decoded(const std::vector<uint8_t>& data) {
  auto p = decodeImage(data);
  if (!p) {
    ADD_FAILURE() << p.error().Message();
    return nullptr;
  }
  return scene::NewImage(std::move(**p));
}

// Gives the empty string when decoding succeeds. A caller that looks for a non-empty message or
// prefix therefore fails on a file that decodes by mistake, without a separate check.
std::string errorOf(const std::vector<uint8_t>& data) {
  auto p = decodeImage(data);
  return p ? "" : p.error().Message();
}

// Pixels lie row by row, four bytes each, with no padding between rows: in an image 4 wide, pixel
// (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The position is not checked, so callers must assert
// the image and its size first.
std::array<uint8_t, 4> px(const scene::Image& img, int64_t x, int64_t y) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), &img.Pix[static_cast<size_t>((y * img.W + x) * 4)], 4);
  return p;
}

// The tolerance holds for each channel by itself and is inclusive: with tol 4, 14 matches 10 and
// 15 does not. The subtraction is done in int, so it can go below zero before abs.
bool near(const std::array<uint8_t, 4>& a, const std::array<uint8_t, 4>& b, int tol) {
  for (int i = 0; i < 4; i++) {
    if (std::abs(a[i] - b[i]) > tol) return false;
  }
  return true;
}

// Interlacing and low bit depths only go through libpng: the interlaced file
// must give the same pixels as the plain one, and low depths scale to 8 bits.
TEST(DecodeImage, PNGInterlacedAndLowDepths) {
  struct Case {
    int depth, color;
  };
  constexpr Case kCases[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2}, {1, 3}, {2, 3}, {4, 3},
                             {8, 3}, {8, 4}, {16, 4}, {8, 6}, {16, 6}};
  for (const Case& c : kCases) {
    testing::PNGDesc s;
    // Neither side is a multiple of 8, the size of the interlacing grid, so some passes end in
    // partial blocks, and at low depths their rows end inside a byte.
    s.w = 13;
    s.h = 9;
    s.depth = c.depth;
    s.color = c.color;
    // Samples per pixel by PNG color type: gray (0) and palette (3) have one, gray with alpha (4)
    // two, RGB (2) three and RGBA (6) four. The row size then rounds up to whole bytes: 13 pixels
    // of 1-bit gray are 13 bits, (13 + 7) / 8 = 2 bytes, and 13 pixels of 16-bit RGBA are 832
    // bits, 104 bytes.
    const int ch = c.color == 0 || c.color == 3 ? 1 : c.color == 4 ? 2 : c.color == 2 ? 3 : 4;
    const size_t row = (static_cast<size_t>(s.w) * c.depth * ch + 7) / 8;
    for (size_t i = 0; i < row * s.h; i++) s.samples.push_back(static_cast<uint8_t>(i * 37 + 11));
    if (c.color == 3) {
      // The palette gets an entry for every index the depth can express, 2 at 1 bit and 256 at 8,
      // because the sample bytes are an arbitrary pattern and may hold any index.
      for (int i = 0; i < (1 << std::min(c.depth, 8)) * 3; i++) s.plte.push_back(static_cast<uint8_t>(i * 5));
    }
    auto plain = decoded(testing::EncodePNG(s));
    s.interlace = true;
    auto laced = decoded(testing::EncodePNG(s));
    ASSERT_TRUE(plain && laced) << c.depth << "/" << c.color;
    EXPECT_EQ(plain->W, 13);
    EXPECT_EQ(plain->H, 9);
    EXPECT_TRUE(plain->Pix == laced->Pix) << "depth " << c.depth << " color " << c.color;
  }
  // 2-bit gray 0b11 is white, 0b01 is 85.
  testing::PNGDesc g;
  g.w = 2;
  g.h = 1;
  g.depth = 2;
  g.color = 0;
  g.samples = {0b11010000};
  auto img = decoded(testing::EncodePNG(g));
  ASSERT_TRUE(img);
  EXPECT_EQ(px(*img, 0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(*img, 1, 0), (std::array<uint8_t, 4>{85, 85, 85, 255}));
}

// Gives every pixel of a 4 x 2 image its own value, so a pixel's brightness tells where it came
// from: the top row is 10, 70, 130, 190 and the bottom row 30, 90, 150, 210. Larger sizes soon
// pass 255 and wrap, which would make values ambiguous.
std::vector<uint8_t> grayRamp(int w, int h) {
  std::vector<uint8_t> g;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) g.push_back(static_cast<uint8_t>(10 + 60 * x + 20 * y));
  }
  return g;
}

TEST(DecodeScaled, JPEGOrientation) {
  const auto jpeg = testing::EncodeJPEG(4, 2, grayRamp(4, 2), TJPF_GRAY, 100, TJSAMP_GRAY);
  ASSERT_FALSE(jpeg.empty());
  // One Exif orientation entry: its value, whether the Exif block is big-endian, and the field
  // type it is stored with. The expected size comes next, with sides swapped for the orientations
  // that turn the picture by a quarter.
  struct Case {
    int o;
    bool big;
    uint16_t type;
    int64_t w, h;
    int sx00, sy00;  // the source of output pixel (0, 0)
  };
  // The expected gray follows from the source position through the ramp: orientation 3 brings
  // source (3, 1) to the corner, 10 + 180 + 20 = 210; orientation 6 brings (0, 1), 30; orientation
  // 8 brings (3, 0), 190. A value outside 1 to 8, such as 9, leaves the picture as stored.
  constexpr Case kCases[] = {
      {1, false, 3, 4, 2, 0, 0}, {3, true, 3, 4, 2, 3, 1}, {6, false, 3, 2, 4, 0, 1},
      {8, true, 3, 2, 4, 3, 0},  {6, false, 4, 4, 2, 0, 0},  // a LONG entry is ignored
      {9, false, 3, 4, 2, 0, 0},
  };
  for (const Case& c : kCases) {
    auto b = DecodeScaled(testing::WithExifOrientation(jpeg, c.o, c.big, c.type), 0);
    ASSERT_TRUE(b) << b.error().Message();
    EXPECT_EQ((*b)->W, c.w) << c.o;
    EXPECT_EQ((*b)->H, c.h) << c.o;
    const uint8_t want = static_cast<uint8_t>(10 + 60 * c.sx00 + 20 * c.sy00);
    // JPEG is lossy even at quality 100, hence the tolerance of 4. The ramp's steps are 20 or
    // more, so a wrong source pixel still falls outside it.
    EXPECT_TRUE(near(px(**b, 0, 0), {want, want, want, 255}, 4))
        << "o " << c.o << " got " << int(px(**b, 0, 0)[0]) << " want " << int(want);
  }
  // Orientation 6 on 4 x 2: the top row is the left column read bottom to top.
  auto b = DecodeScaled(testing::WithExifOrientation(jpeg, 6), 0);
  ASSERT_TRUE(b);
  // The right column of the turned picture is the old top row read left to right, so it starts at
  // source (0, 0) with 10 and ends at source (3, 0) with 190. The corner check above can't tell a
  // turn from a turn with a mirror; these two can.
  EXPECT_TRUE(near(px(**b, 1, 0), {10, 10, 10, 255}, 4));
  EXPECT_TRUE(near(px(**b, 1, 3), {190, 190, 190, 255}, 4));
}

TEST(DecodeImage, JPEGColourAndCMYK) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 16 * 16; i++) testing::Append(rgb, {200, 40, 90});
  auto img = decoded(testing::EncodeJPEG(16, 16, rgb, TJPF_RGB, 100));
  ASSERT_TRUE(img);
  EXPECT_TRUE(near(px(*img, 5, 5), {200, 40, 90, 255}, 3));

  // Ink as CMYK writers store it: inverted. Cyan with half black.
  std::vector<uint8_t> cmyk;
  // Stored inverted, 0 is full ink and 255 is none, so this is full cyan, no magenta or yellow,
  // and about half black. Each color channel is then its stored ink times the stored black over
  // 255: red 0 * 127 / 255 = 0, green and blue 255 * 127 / 255 = 127.
  for (int i = 0; i < 16 * 16; i++) testing::Append(cmyk, {0, 255, 255, 127});
  auto c = decoded(testing::EncodeJPEG(16, 16, cmyk, TJPF_CMYK, 100));
  ASSERT_TRUE(c);
  EXPECT_TRUE(near(px(*c, 5, 5), {0, 127, 127, 255}, 3)) << int(px(*c, 5, 5)[0]) << "," << int(px(*c, 5, 5)[1]);
}

// A few bytes that some writers leave before a marker are skipped, wherever
// they sit; damaged or missing image data still fails.
TEST(DecodeImage, JPEGBytesBeforeAMarker) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 32 * 32; i++) testing::Append(rgb, {uint8_t(i * 3), uint8_t(i * 7), uint8_t(i)});
  const auto jpeg = testing::EncodeJPEG(32, 32, rgb, TJPF_RGB, 90);
  auto clean = decoded(jpeg);
  ASSERT_TRUE(clean);
  // The first marker after the opening one and its segment: the tables follow.
  const size_t second = 4 + ((size_t{jpeg[4]} << 8) | jpeg[5]);
  ASSERT_EQ(jpeg[second], 0xFF);
  // Works on a copy, so every case starts from the same encoded file and differs from it just by
  // the inserted bytes.
  auto with = [&](size_t at, std::initializer_list<uint8_t> junk) {
    auto out = jpeg;
    out.insert(out.begin() + static_cast<long>(at), junk);
    return out;
  };
  const auto junk = with(second, {0x00, 0x11});
  // Cuts the file that already has the extra bytes, keeping two thirds of it. Tolerance for stray
  // bytes must not turn into tolerance for missing image data.
  const std::vector<uint8_t> cut(junk.begin(), junk.begin() + static_cast<long>(junk.size() * 2 / 3));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool decodes;
  };
  const Case kCases[] = {
      {"before the end marker", with(jpeg.size() - 2, {0x00, 0x00, 0x7f}), true},
      {"between header segments", junk, true},
      {"between header segments of a file cut mid-scan", cut, false},
  };
  for (const Case& c : kCases) {
    auto p = decodeImage(c.data);
    ASSERT_EQ(p.has_value(), c.decodes) << c.name << ": " << (p ? "" : p.error().Message());
    if (!c.decodes) {
      EXPECT_EQ(p.error().Message().rfind("jpeg: ", 0), 0u) << c.name;
      continue;
    }
    auto img = scene::NewImage(std::move(**p));
    // The extra bytes are no part of the picture, so the pixels must equal those of the untouched
    // file exactly, without the tolerance that a comparison with the source colors would need.
    EXPECT_TRUE(img->Pix == clean->Pix) << c.name;
  }
}

// The JFIF header's revision number, an Adobe marker's colour transform code
// of no known meaning and the unused scan parameters of a sequential file say
// nothing about the picture: the decoder reads such a file as it reads any
// colour JPEG, and gets the whole picture; a file cut mid-scan still fails
// whatever its headers say.
TEST(DecodeImage, JPEGWithUnknownHeaderNumbers) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 32 * 32; i++) testing::Append(rgb, {uint8_t(i * 5), uint8_t(i), uint8_t(i * 3)});
  const auto jpeg = testing::EncodeJPEG(32, 32, rgb, TJPF_RGB, 90);
  auto clean = decoded(jpeg);
  ASSERT_TRUE(clean);
  // Pins the layout that the edits below count on: a JFIF segment of length 16 straight after the
  // two opening bytes. Its revision then lies at 2 + 2 + 2 + 5 = 11 and 12, and the segment ends
  // at 2 + 2 + 16 = 20. Should the encoder write something else, the test stops here instead of
  // patching the wrong bytes.
  ASSERT_EQ(std::memcmp(&jpeg[2], "\xff\xe0\x00\x10JFIF\x00", 9), 0);
  auto revision = [&](uint8_t major, uint8_t minor) {
    auto out = jpeg;
    out[11] = major;
    out[12] = minor;
    return out;
  };
  // The JFIF segment replaced by an Adobe one.
  auto adobe = [&](uint8_t transform) {
    // The length 14 counts itself (2), the name (5), the version (2), two flag fields (2 each) and
    // the transform code (1). The rest of the file is taken from offset 20, just past the JFIF
    // segment, so the file carries one of the two headers and not both.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
    out.insert(out.end(), jpeg.begin() + 20, jpeg.end());
    return out;
  };
  // The scan header's spectral selection and approximation bytes, which a
  // sequential file does not use, all zero as some baseline writers leave them.
  auto zeroScan = [&] {
    auto out = jpeg;
    for (size_t i = 2; i + 4 < out.size(); i++) {
      if (out[i] == 0xFF && out[i + 1] == 0xDA) {
        // The scan header's length counts from its own first byte, so this is the offset just past
        // the header, where the compressed data starts. The last three bytes before it are the
        // start and end of the spectral selection and the approximation byte. The loop stops at
        // the first scan.
        const size_t end = i + 2 + ((size_t{out[i + 2]} << 8) | out[i + 3]);
        out[end - 3] = out[end - 2] = out[end - 1] = 0;
        break;
      }
    }
    return out;
  };
  auto cut = [](const std::vector<uint8_t>& f) {
    return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(f.size() / 2));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool decodes;
  };
  const Case kCases[] = {
      {"JFIF 0.00", revision(0, 0), true},
      {"JFIF 2.01", revision(2, 1), true},
      {"JFIF 2.01 cut mid-scan", cut(revision(2, 1)), false},
      {"Adobe transform 1", adobe(1), true},
      {"Adobe transform 5", adobe(5), true},
      {"Adobe transform 200", adobe(200), true},
      {"Adobe transform 5 cut mid-scan", cut(adobe(5)), false},
      {"scan header zeroed", zeroScan(), true},
      {"scan header zeroed, cut mid-scan", cut(zeroScan()), false},
  };
  for (const Case& c : kCases) {
    auto p = decodeImage(c.data);
    ASSERT_EQ(p.has_value(), c.decodes) << c.name << ": " << (p ? "" : p.error().Message());
    // For the cut files it is enough that decoding fails; there is no picture to compare, and p
    // holds an error that must not be dereferenced.
    if (!c.decodes) continue;
    auto img = scene::NewImage(std::move(**p));
    EXPECT_TRUE(img->Pix == clean->Pix) << c.name;
  }
}

// Bad downloads: each gives the decoder's error and no picture.
TEST(DecodeImage, BrokenFiles) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>(i * 7);
  const auto jpeg = testing::EncodeJPEG(64, 64, rgb, TJPF_RGB, 90);
  auto hugeJPEG = jpeg;
  for (size_t i = 2; i + 9 < hugeJPEG.size(); i++) {
    // After the frame marker come two length bytes and one precision byte, so the height is at i +
    // 5 and the width at i + 7, both big-endian: 0xFDE8 is 65,000. The scan data stays that of a
    // 64 x 64 picture, so the size has to be refused from the header.
    if (hugeJPEG[i] == 0xFF && hugeJPEG[i + 1] == 0xC0) {
      hugeJPEG[i + 5] = hugeJPEG[i + 7] = 0xFD;
      hugeJPEG[i + 6] = hugeJPEG[i + 8] = 0xE8;  // 65,000 x 65,000
      break;
    }
  }
  testing::PNGDesc s;
  s.w = s.h = 8;
  s.samples.assign(8 * 8 * 4, 9);
  const auto png = testing::EncodePNG(s);
  auto chunks = testing::SplitPNG(png);
  // The header chunk's data starts with the width in bytes 0 to 3 and the height in bytes 4 to 7,
  // big-endian, so both become 0x0000FDE8, 65,000. The edit goes through the chunk list because a
  // byte patched in the finished file would no longer match the chunk's checksum, and that would
  // be the error instead.
  chunks[0].data[0] = chunks[0].data[4] = 0;
  chunks[0].data[1] = chunks[0].data[5] = 0;
  chunks[0].data[2] = chunks[0].data[6] = 0xFD;
  chunks[0].data[3] = chunks[0].data[7] = 0xE8;
  const auto hugePNG = testing::JoinPNG(chunks);
  // A text chunk after the header that claims a gigabyte, in a file of a few
  // hundred bytes.
  auto longText = png;
  const uint8_t textHead[] = {0x40, 0, 0, 3, 't', 'E', 'X', 't'};
  // Offset 33 is the end of the header chunk: 8 bytes of signature, then 4 of length, 4 of type,
  // 13 of data and 4 of checksum. The inserted chunk claims 0x40000003 bytes, so the decoder has
  // to compare the claim with what the file still holds.
  longText.insert(longText.begin() + 33, std::begin(textHead), std::end(textHead));
  auto badCRC = png;
  // The chunk after the header starts at 33 with its length, and its type takes bytes 37 to 40. A
  // chunk's checksum covers the type as well as the data, so this flip breaks it too.
  badCRC[40] ^= 0xff;  // inside the IDAT
  std::vector<uint8_t> rgba(16 * 16 * 4, 200);
  auto webp = testing::EncodeWebP(16, 16, rgba, true);
  auto falseRIFF = webp;
  // The RIFF size is little-endian at offset 4, so setting its two low bytes makes it at least
  // 65,535, more than this small file holds.
  falseRIFF[4] = 0xff;
  falseRIFF[5] = 0xff;

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* prefix;
  };
  const Case kCases[] = {
      {"unknown", {'h', 'e', 'l', 'l', 'o'}, "image: unknown format"},
      {"empty", {}, "image: unknown format"},
      {"JPEG cut mid-scan", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
       "jpeg: "},
      {"JPEG of 65,000 x 65,000", hugeJPEG, "jpeg: image of 65000×65000 too large"},
      {"PNG of 65,000 x 65,000", hugePNG, "png: image of 65000×65000 too large"},
      {"PNG cut short", std::vector<uint8_t>(png.begin(), png.begin() + 50), "png: "},
      {"PNG with a CRC error", badCRC, "png: "},
      {"PNG with a chunk longer than the file", longText, "png: unexpected EOF"},
      {"WebP with a false RIFF size", falseRIFF, "webp: invalid format"},
      {"WebP cut short", std::vector<uint8_t>(webp.begin(), webp.begin() + 20), "webp: invalid format"},
      {"GIF header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "gif: "},
  };
  for (const Case& c : kCases) {
    const std::string e = errorOf(c.data);
    // rfind with position 0 tests for a prefix. An empty message, which errorOf gives for a file
    // that decoded, has none of these prefixes and fails the check too.
    EXPECT_EQ(e.rfind(c.prefix, 0), 0u) << c.name << ": " << e;
    EXPECT_FALSE(DecodeScaled(c.data, 100)) << c.name;
  }
}

// Decodes |png| whole and with a size limit, where the streaming path is tried
// first and declines, and expects |error| from both or hands both images on.
void onBothPaths(const std::vector<uint8_t>& png, const char* name, const char* error,
                 const std::function<void(const scene::Image&, const std::string&)>& check) {
  // With 0 the streaming decoder returns at once and the whole-image one does the work. With 4 it
  // is tried, provided the picture is larger than 4 on some side. ASSERT failures return from this
  // helper and not from the calling test, so the caller goes on with its next case.
  for (int64_t max : {0, 4}) {
    const std::string where = fmt::format("{} max {}", name, max);
    auto img = DecodeScaled(png, max);
    if (error != nullptr) {
      ASSERT_FALSE(img) << where;
      EXPECT_EQ(img.error().Message(), error) << where;
      continue;
    }
    ASSERT_TRUE(img) << where << ": " << img.error().Message();
    check(**img, where);
  }
}

// The zlib stream of |raw| flushed whole but not ended.
std::vector<uint8_t> deflateOpen(const std::vector<uint8_t>& raw) {
  z_stream z{};
  // compressBound covers a stream that is finished in one call; the extra 64 bytes leave room for
  // the flush marker.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(raw.size())) + 64);
  if (deflateInit(&z, 6) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // A full flush writes out all the input and ends on a byte boundary, but sets no final block and
  // writes no checksum. Whatever byte the caller appends is therefore read as the start of a new
  // block.
  const int rc = deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return rc == Z_OK ? out : std::vector<uint8_t>{};
}

// What follows the last row of a PNG, in IDATs of their own as writers split
// them, where libpng reads it only after the rows: damage fails the file on
// either path, surplus data after whole rows does not.
TEST(DecodeImage, PNGDataAfterTheRows) {
  testing::PNGDesc s;
  s.w = s.h = 8;
  s.samples.assign(8 * 8 * 4, 9);
  const auto chunks = testing::SplitPNG(testing::EncodePNG(s));
  size_t at = 0;
  while (at < chunks.size() && chunks[at].type != "IDAT") at++;
  ASSERT_LT(at, chunks.size());
  std::vector<uint8_t> raw(8 * (1 + 8 * 4));
  uLongf n = raw.size();
  // Expects the encoder to have put the whole stream into one IDAT; a stream split over several
  // would make uncompress fail here. The unpacked size is 8 rows of one filter byte and 32 bytes
  // of pixels, 264 in all.
  ASSERT_EQ(uncompress(raw.data(), &n, chunks[at].data.data(), chunks[at].data.size()), Z_OK);
  ASSERT_EQ(n, raw.size());
  const auto open = deflateOpen(raw);
  ASSERT_FALSE(open.empty());
  const std::vector<uint8_t> whole = chunks[at].data;
  // A zlib stream ends with a four-byte checksum of the unpacked data. Moving it to a second IDAT
  // and flipping one bit leaves all rows readable, so the damage shows up just when the reader
  // goes past them.
  std::vector<uint8_t> badCheck(whole.end() - 4, whole.end());
  badCheck[3] ^= 1;
  std::vector<uint8_t> longer = raw;
  // Adds one more row of 33 zero bytes, making 297 where the image needs 264, and compresses it as
  // a valid stream with a correct checksum.
  longer.resize(raw.size() + 1 + 8 * 4, 0);
  uLongf m = compressBound(static_cast<uLong>(longer.size()));
  std::vector<uint8_t> surplus(m);
  ASSERT_EQ(compress(surplus.data(), &m, longer.data(), static_cast<uLong>(longer.size())), Z_OK);
  surplus.resize(m);

  struct Case {
    const char* name;
    std::vector<uint8_t> first, second;  // the two IDATs
    const char* error;                   // null: decodes to the samples
  };
  // In the second case 0x07 has its three low bits set: a final block whose two type bits are 11,
  // which deflate does not define. The first IDAT must be left open for that, as bytes after an
  // ended stream are merely surplus.
  const Case kCases[] = {
      {"a wrong checksum", std::vector<uint8_t>(whole.begin(), whole.end() - 4), badCheck,
       "png: IDAT: incorrect data check"},
      {"a block of no valid type", open, {0x07}, "png: IDAT: invalid block type"},
      {"bytes after the stream", whole, {0, 0, 0}, nullptr},
      {"a row more than the image holds", surplus, {}, nullptr},
  };
  for (const Case& c : kCases) {
    auto edited = chunks;
    edited[at].data = c.first;
    edited.insert(edited.begin() + static_cast<long>(at + 1), testing::PNGChunk{"IDAT", c.second});
    onBothPaths(testing::JoinPNG(edited), c.name, c.error, [&](const scene::Image& img, const std::string& where) {
      // All samples are 9, alpha included, and 9 * 9 / 255 is less than one half, so the
      // premultiplied color is 0 and just the alpha remains. Averaging equal pixels changes
      // nothing, so the same values hold at either size.
      EXPECT_EQ(px(img, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 9})) << where;
    });
  }
}

TEST(DecodeImage, GIFFirstFrame) {
  const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  // Indices into the palette: the first frame is red (0) except for two pixels, and the second is
  // all green (1). Any green in the result would show that the later frame had been drawn.
  std::vector<uint8_t> first(6 * 4, 0), second(6 * 4, 1);
  first[1] = 2;
  first[2] = 3;  // transparent
  auto img = decoded(testing::EncodeGIF(6, 4, {first, second}, palette, 3));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->W, 6);
  EXPECT_EQ(img->H, 4);
  EXPECT_EQ(px(*img, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(*img, 1, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(*img, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(*img, 5, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// The encoder is given straight alpha and the decoded image is premultiplied: 200 * 128 / 255 =
// 100.4, 100 * 128 / 255 = 50.2 and 50 * 128 / 255 = 25.1, which give 100, 50 and 25. The lossy
// file must come close to the same values, not to the straight ones.
TEST(DecodeImage, WebPStraightAlpha) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 8 * 8; i++) testing::Append(rgba, {200, 100, 50, 128});
  auto img = decoded(testing::EncodeWebP(8, 8, rgba, true));
  ASSERT_TRUE(img);
  EXPECT_EQ(px(*img, 3, 3), (std::array<uint8_t, 4>{100, 50, 25, 128}));
  auto lossy = decoded(testing::EncodeWebP(8, 8, rgba, false));
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->W, 8);
  EXPECT_TRUE(near(px(*lossy, 3, 3), {100, 50, 25, 128}, 8));
}

// What a BMP case sets apart from a plain 2 x 2 24-bit file. The fields are written as given,
// without checks, so that a case can describe a file that contradicts itself. offsetDelta moves
// the declared start of the pixels but not the pixels.
struct BMPDesc {
  int32_t w = 2, h = 2;
  uint16_t bits = 24;
  uint32_t comp = 0;
  uint32_t header = 40;
  uint32_t used = 0;              // palette entries declared
  std::vector<uint8_t> palette = {};  // B, G, R, 0 per entry
  std::vector<uint32_t> masks = {};  // bit fields
  std::vector<uint8_t> rows = {};  // padded rows as stored
  int64_t offsetDelta = 0;
};

// Writes the 14-byte file header, the info header, the masks, the palette and the rows, all
// numbers little-endian. The file size and image size fields stay 0, so the decoder has to take
// sizes from the data it is given.
std::vector<uint8_t> bmp(const BMPDesc& s) {
  std::vector<uint8_t> b;
  auto p16 = [&](uint32_t v) { testing::Append(b, {uint8_t(v), uint8_t(v >> 8)}); };
  auto p32 = [&](uint32_t v) { testing::Append(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  // With the 40-byte header the bit field masks come after it and push the palette and pixels
  // back. A longer header has them inside its own length, so they add nothing to the offset.
  const uint32_t extra = s.header == 40 ? static_cast<uint32_t>(4 * s.masks.size()) : 0;
  const uint32_t offset = static_cast<uint32_t>(14 + s.header + extra + s.palette.size() + s.offsetDelta);
  testing::Append(b, {'B', 'M'});
  p32(0);
  p32(0);
  p32(offset);
  p32(s.header);
  p32(static_cast<uint32_t>(s.w));
  p32(static_cast<uint32_t>(s.h));
  p16(1);
  p16(s.bits);
  p32(s.comp);
  p32(0);
  p32(2835);
  p32(2835);
  p32(s.used);
  p32(0);
  for (uint32_t m : s.masks) p32(m);
  // The fields written so far end at 14 + 40 = 54 bytes. A longer header is padded with zeros to
  // its declared size, and a shorter one, such as 12, is cut.
  b.resize(14 + s.header + extra, 0);
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

TEST(DecodeImage, BMP) {
  struct Case {
    const char* name;
    BMPDesc desc;
    std::array<uint8_t, 4> topLeft, bottomRight;
  };
  // Rows are stored bottom first, in blue, green, red order and padded to four bytes; a negative
  // height means top first. So the same bytes give 9, 8, 7 at the top left of the bottom-up file
  // and 3, 2, 1 in the top-down one. In the 565 case the pixel is 0xF81F: red and blue are 31 of
  // 31, which widen to 255, and green is 0.
  const Case kCases[] = {
      {"24-bit bottom-up",
       {.w = 2, .h = 2, .rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
       {9, 8, 7, 255},
       {6, 5, 4, 255}},
      {"24-bit top-down",
       {.w = 2, .h = -2, .rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
       {3, 2, 1, 255},
       {12, 11, 10, 255}},
      {"32-bit", {.w = 1, .h = 1, .bits = 32, .rows = {1, 2, 3, 0}}, {3, 2, 1, 255}, {3, 2, 1, 255}},
      {"8-bit palette",
       {.w = 2, .h = 1, .bits = 8, .used = 2, .palette = {10, 20, 30, 0, 40, 50, 60, 0}, .rows = {1, 0, 0, 0}},
       {60, 50, 40, 255},
       {30, 20, 10, 255}},
      {"4-bit palette",
       {.w = 3, .h = 1, .bits = 4, .used = 2, .palette = {10, 20, 30, 0, 40, 50, 60, 0}, .rows = {0x01, 0x10, 0, 0}},
       {30, 20, 10, 255},
       {60, 50, 40, 255}},
      {"1-bit palette",
       {.w = 9, .h = 1, .bits = 1, .palette = {0, 0, 0, 0, 255, 255, 255, 0}, .rows = {0x80, 0x80, 0, 0}},
       {255, 255, 255, 255},
       {255, 255, 255, 255}},
      {"16-bit 565 bit fields",
       {.w = 1, .h = 1, .bits = 16, .comp = 3, .masks = {0xF800, 0x07E0, 0x001F}, .rows = {0x1F, 0xF8, 0, 0}},
       {255, 0, 255, 255},
       {255, 0, 255, 255}},
      {"32-bit bit fields with alpha",
       {.w = 1, .h = 1, .bits = 32, .comp = 3, .header = 56,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .rows = {50, 100, 200, 128}},
       {100, 50, 25, 128},
       {100, 50, 25, 128}},
  };
  for (const Case& c : kCases) {
    auto data = bmp(c.desc);
    if (c.desc.header == 56) {
      // Masks live inside the longer header.
      data = bmp([&] {
        BMPDesc s = c.desc;
        s.masks.clear();
        return s;
      }());
      for (size_t i = 0; i < 4; i++) {
        // The masks follow the first 40 header bytes, at 14 + 40 = 54, four little-endian bytes
        // apiece, and fill the 16 bytes up to the header's end at 70.
        for (int k = 0; k < 4; k++) data[54 + 4 * i + k] = static_cast<uint8_t>(c.desc.masks[i] >> (8 * k));
      }
    }
    auto img = decoded(data);
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->W, std::abs(c.desc.w)) << c.name;
    EXPECT_EQ(img->H, std::abs(c.desc.h)) << c.name;
    EXPECT_EQ(px(*img, 0, 0), c.topLeft) << c.name;
    EXPECT_EQ(px(*img, img->W - 1, img->H - 1), c.bottomRight) << c.name;
  }
}

TEST(DecodeImage, BMPErrors) {
  struct Case {
    const char* name;
    BMPDesc desc;
    const char* want;
  };
  // Fields a case leaves out keep the 2 x 2 24-bit defaults. So the short rows fail because two
  // padded rows need 16 bytes and 10 are there. The height INT32_MIN has no positive counterpart
  // in 32 bits, and the expected message shows that its size must be worked out in a wider type.
  const Case kCases[] = {
      {"RLE", {.bits = 8, .comp = 1, .rows = {0, 0}}, "bmp: RLE compression is not supported"},
      {"negative width", {.w = -2, .rows = {0}}, "bmp: invalid dimensions -2×2"},
      {"zero height", {.h = 0}, "bmp: invalid dimensions 2×0"},
      {"huge", {.w = 65000, .h = 65000}, "bmp: image of 65000×65000 too large"},
      {"most negative height", {.w = 1, .h = INT32_MIN}, "bmp: image of 1×2147483648 too large"},
      {"unknown bit count", {.bits = 2, .rows = {0, 0, 0, 0, 0, 0, 0, 0}}, "bmp: unsupported bit count 2"},
      {"palette larger than declared", {.bits = 1, .used = 3, .palette = std::vector<uint8_t>(12, 0)},
       "bmp: palette of 3 colors for 1 bits"},
      {"palette past the data", {.bits = 8, .used = 200, .palette = std::vector<uint8_t>(8, 0)},
       "bmp: palette past the pixel data"},
      {"offset past the data", {.rows = std::vector<uint8_t>(16, 0), .offsetDelta = 1000},
       "bmp: pixel data past the end"},
      {"rows cut short", {.rows = std::vector<uint8_t>(10, 0)}, "bmp: pixel data past the end"},
      {"palette index past the palette",
       {.w = 1, .h = 1, .bits = 8, .used = 1, .palette = {1, 2, 3, 0}, .rows = {5, 0, 0, 0}},
       "bmp: palette index out of range"},
      {"header size", {.header = 12}, "bmp: unsupported header size 12"},
  };
  for (const Case& c : kCases) EXPECT_EQ(errorOf(bmp(c.desc)), c.want) << c.name;
}

// A big PNG goes through the streaming path and a JPEG of the same pixels
// through the whole-image path; both land at the limit.
// Only the byte caps bound a PNG's sides: a banner a million pixels wide and
// two high is a few megabytes, and decodes whole as it does when streamed.
TEST(DecodeImage, PNGSidesBeyondAMillion) {
  struct Case {
    uint32_t w, h;
  };
  constexpr Case kCases[] = {{1'000'001, 2}, {2, 1'000'001}, {3'000'000, 1}};
  for (const Case& c : kCases) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < c.h; y++) {
      // Every row starts with filter type 0, so the bytes that follow are the gray samples
      // themselves.
      raw.push_back(0);
      for (uint32_t x = 0; x < c.w; x++) raw.push_back(static_cast<uint8_t>(x + y));
    }
    std::vector<uint8_t> ihdr;
    testing::appendBE32(ihdr, c.w);
    testing::appendBE32(ihdr, c.h);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit gray
    const auto png =
        testing::JoinPNG({{"IHDR", ihdr}, {"IDAT", testing::Deflate(raw)}, {"IEND", {}}});
    const std::string name = fmt::format("{}x{}", c.w, c.h);
    auto whole = DecodeScaled(png, 0);
    ASSERT_TRUE(whole) << name << ": " << whole.error().Message();
    EXPECT_EQ((*whole)->W, c.w) << name;
    EXPECT_EQ((*whole)->H, c.h) << name;
    // The sample at x = 1 in the last row, wrapped to a byte as in the loop above: 2 for a height
    // of 2, and 1,000,001 mod 256 = 65 for the tall image.
    const auto v = static_cast<uint8_t>(1 + (c.h - 1));
    EXPECT_EQ(px(**whole, 1, c.h - 1), (std::array<uint8_t, 4>{v, v, v, 255})) << name;
    // The whole-image path shrunk equals the streamed one.
    auto streamed = DecodeScaled(png, 1000);
    ASSERT_TRUE(streamed) << name << ": " << streamed.error().Message();
    auto shrunk = shrinkImage(*whole, 1000);
    EXPECT_EQ((*streamed)->W, shrunk->W) << name;
    EXPECT_EQ((*streamed)->H, shrunk->H) << name;
    EXPECT_TRUE((*streamed)->Pix == shrunk->Pix) << name;
  }
}

// A tRNS with more alphas than the PLTE has entries: the first entries take
// their alphas, those past the palette are black with theirs, and both paths
// agree.
TEST(DecodeImage, PaletteTRNSLongerThanPLTE) {
  using P = std::array<uint8_t, 4>;
  struct Case {
    const char* name;
    int depth;
    std::vector<uint8_t> trns;
    std::array<P, 4> want;  // indices 0 to 3
  };
  // Premultiplying rounds down: the second entry is 10, 20, 30 with alpha 64, and 10 * 64 / 255 =
  // 2.51 gives 2, while 30 * 64 / 255 = 7.53 gives 7. An index past both the palette and the
  // alphas is opaque black.
  const Case kCases[] = {
      {"8-bit, one alpha past the palette", 8, {128, 64, 32},
       {P{100, 50, 25, 128}, {2, 5, 7, 64}, {0, 0, 0, 32}, {0, 0, 0, 255}}},
      {"8-bit, alphas for every index", 8, {255, 0, 0, 16},
       {P{200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 16}}},
      {"2-bit, more alphas than indices", 2, {128, 64, 32, 16, 8, 4},
       {P{100, 50, 25, 128}, {2, 5, 7, 64}, {0, 0, 0, 32}, {0, 0, 0, 16}}},
  };
  for (const Case& c : kCases) {
    testing::PNGDesc s;
    s.w = 8;
    s.h = 1;
    s.depth = c.depth;
    s.color = 3;
    s.plte = {200, 100, 50, 10, 20, 30};
    // Both forms hold the indices 0, 1, 2, 3 twice: 0x1B is 00 01 10 11 in binary, four 2-bit
    // samples.
    s.samples = c.depth == 8 ? std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3} : std::vector<uint8_t>{0x1B, 0x1B};
    auto chunks = testing::SplitPNG(testing::EncodePNG(s));
    ASSERT_FALSE(chunks.empty()) << c.name;
    for (size_t i = 0; i < chunks.size(); i++) {
      if (chunks[i].type == "PLTE") {
        // The alphas go straight after the palette, since they refer to its entries and must come
        // before the image data. The loop stops here, as the insertion has shifted the chunks
        // behind it.
        chunks.insert(chunks.begin() + static_cast<long>(i + 1), testing::PNGChunk{"tRNS", c.trns});
        break;
      }
    }
    const auto png = testing::JoinPNG(chunks);
    auto whole = DecodeScaled(png, 0);
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().Message();
    for (int x = 0; x < 8; x++) EXPECT_EQ(px(**whole, x, 0), c.want[x % 4]) << c.name << " at " << x;
    // The streaming path takes the 8-bit file and gives what shrinking gives.
    if (c.depth != 8) continue;
    auto streamed = decodeBitmapScaledPNG(png, 4);
    ASSERT_TRUE(streamed) << c.name;
    EXPECT_TRUE(streamed->Pix == shrinkImage(*whole, 4)->Pix) << c.name;
  }
}

// Reading such a file with a longer palette must not hide damage to either
// chunk: a damaged PLTE fails the file, a damaged tRNS is dropped as in any
// other file, on either path.
TEST(DecodeImage, PaletteTRNSLongerThanPLTEDamaged) {
  struct Case {
    const char* name;
    size_t trnsLen;
    const char* damaged;
    const char* error;  // null: decodes, every pixel opaque
  };
  constexpr Case kCases[] = {
      {"PLTE", 3, "PLTE", "png: PLTE: CRC error"},
      {"tRNS", 3, "tRNS", nullptr},
      {"tRNS within the palette", 2, "tRNS", nullptr},
  };
  for (const Case& c : kCases) {
    testing::PNGDesc s;
    s.w = 8;
    s.h = 1;
    s.color = 3;
    s.plte = {200, 100, 50, 10, 20, 30};
    s.samples = {0, 1, 2, 3, 0, 1, 2, 3};
    auto chunks = testing::SplitPNG(testing::EncodePNG(s));
    ASSERT_FALSE(chunks.empty()) << c.name;
    for (size_t i = 0; i < chunks.size(); i++) {
      if (chunks[i].type == "PLTE") {
        chunks.insert(chunks.begin() + static_cast<long>(i + 1),
                      testing::PNGChunk{"tRNS", std::vector<uint8_t>(c.trnsLen, 100)});
        break;
      }
    }
    for (auto& ch : chunks) {
      if (ch.type == c.damaged) {
        // Keeps a wrong checksum on the chunk while its data stays intact, so the outcome depends
        // on how the mismatch is handled and not on the contents.
        ch.keepCRC = true;
        ch.crc = 12345;
      }
    }
    onBothPaths(testing::JoinPNG(chunks), c.name, c.error, [&](const scene::Image& img, const std::string& where) {
      // The inserted alphas are all 100. Opaque pixels throughout show that the damaged chunk was
      // dropped whole, and not applied to part of the palette.
      for (size_t i = 3; i < img.Pix.size(); i += 4) EXPECT_EQ(img.Pix[i], 255) << where;
    });
  }
}

TEST(DecodeScaled, ShrinksToTheLimit) {
  testing::PNGDesc s;
  s.w = 400;
  s.h = 100;
  s.color = 2;
  s.samples.assign(400 * 100 * 3, 77);
  auto png = DecodeScaled(testing::EncodePNG(s), 100);
  ASSERT_TRUE(png);
  // The longer side becomes the limit and the other follows in proportion: 100 * 100 / 400 = 25.
  // An average of equal samples is the sample itself, so the PNG's color is compared exactly.
  EXPECT_EQ((*png)->W, 100);
  EXPECT_EQ((*png)->H, 25);
  EXPECT_EQ(px(**png, 50, 20), (std::array<uint8_t, 4>{77, 77, 77, 255}));
  auto jpeg = DecodeScaled(testing::EncodeJPEG(400, 100, s.samples, TJPF_RGB, 100), 100);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ((*jpeg)->W, 100);
  EXPECT_EQ((*jpeg)->H, 25);
}

}  // namespace
}  // namespace vesk::codec
