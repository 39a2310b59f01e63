/*
 * Checks the streaming decoder from two sides: its pixels must equal those of the whole-image
 * path, and its errors must come with exact texts at the right stage. Files are built from seeded
 * random samples, or from one small PNG that is split into chunks, edited and joined again. They
 * then pass through the same stages as in use: parseStreamPNGHeader, then parseStreamPNG with that
 * header, then decode, with decodeBitmapScaledPNG covering all three. The last tests call the
 * helpers directly, for premultiplying, reading IDAT payloads and size arithmetic, with results
 * worked out by hand.
 */
#include "framework/internal/codec/png_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework/base/testing/image_encode.h"
#include "framework/internal/codec/codec.h"

namespace vesk::codec {
namespace {

using testing::JoinPNG;
using testing::PNGChunk;
using testing::PNGDesc;
using testing::SplitPNG;

// Samples per pixel for a PNG colour type: gray and palette 1, gray with alpha 2, RGB 3, and RGBA
// 4 as the fallback.
int channelsOf(int color) { return color == 0 || color == 3 ? 1 : color == 4 ? 2 : color == 2 ? 3 : 4; }

// Random samples with some runs, so every filter type gets chosen somewhere.
PNGDesc randomFile(int w, int h, int depth, int color, uint32_t seed) {
  PNGDesc s;
  s.w = w;
  s.h = h;
  s.depth = depth;
  s.color = color;
  std::mt19937 rng(seed);
  // The division comes before the factor h because each row is padded to whole bytes on its own. A
  // 4-bit gray row of 300 pixels takes (1200 + 7) / 8 = 150 bytes, so 200 rows take 30000.
  const size_t n = (static_cast<size_t>(w) * depth * channelsOf(color) + 7) / 8 * h;
  s.samples.resize(n);
  // About one byte in four repeats its left neighbour. The i > 0 test keeps the first byte from
  // reading before the start.
  for (size_t i = 0; i < n; i++) s.samples[i] = (rng() % 4 == 0 && i > 0) ? s.samples[i - 1] : rng() & 0xff;
  if (color == 3) {
    // With 8-bit samples the indices run to 199 while the palette below has 180 entries, so 180 to
    // 199 exercise the lookup past its end.
    for (auto& v : s.samples) v = v % 200;  // some indices past the palette
    for (int i = 0; i < 180 * 3; i++) s.plte.push_back(static_cast<uint8_t>(rng()));
  }
  return s;
}

// The whole-image path: decode, premultiply, shrink.
std::shared_ptr<scene::Image> wholePath(const std::vector<uint8_t>& png, int64_t max) {
  // A failed decode becomes null, which the caller's ASSERT_TRUE(whole) reports with the name of
  // the case.
  auto pic = decodeImage(png);
  if (!pic) return nullptr;
  return shrinkImage(scene::NewImage(std::move(**pic)), max);
}

// Both paths must give the same bytes for every file the streaming one takes.
TEST(StreamPNG, MatchesTheWholeImagePath) {
  struct Size {
    int w, h;
    int64_t max;
  };
  // Mostly ratios that do not divide evenly, where box edges and rounding could differ between the
  // paths. 64 to 63 shrinks by a single pixel, 5x300 at 7 gives a width below one pixel before
  // rounding (5 * 7 / 300), and 97x41 at 1 folds the image into one pixel.
  constexpr Size kSizes[] = {{37, 23, 10}, {23, 37, 10}, {64, 64, 63}, {1000, 10, 100}, {5, 300, 7}, {97, 41, 1}};
  constexpr int kColors[] = {0, 2, 3, 4, 6};
  int taken = 0;
  uint32_t seed = 1;
  for (int color : kColors) {
    for (int depth : {8, 16}) {
      // PNG has no 16-bit palette images, and below, no tRNS for the colour types that carry their
      // own alpha.
      if (color == 3 && depth == 16) continue;
      for (int trns = 0; trns < 2; trns++) {
        if (trns && (color == 4 || color == 6)) continue;
        for (const Size& sz : kSizes) {
          // A new seed per file gives each its own samples, and since the loops run in a fixed
          // order a failing case comes back with the same bytes.
          PNGDesc s = randomFile(sz.w, sz.h, depth, color, seed++);
          if (trns) {
            // The transparent colour is copied from the first pixel, so at least one pixel matches
            // it. A tRNS sample is two bytes, high byte first, at either depth, hence the leading
            // 0 for 8-bit files.
            if (color == 0) s.trns = depth == 8 ? std::vector<uint8_t>{0, s.samples[0]}
                                                : std::vector<uint8_t>{s.samples[0], s.samples[1]};
            if (color == 2) {
              s.trns.assign(6, 0);
              for (int i = 0; i < 3; i++) {
                if (depth == 8) {
                  s.trns[2 * i + 1] = s.samples[i];
                } else {
                  s.trns[2 * i] = s.samples[2 * i];
                  s.trns[2 * i + 1] = s.samples[2 * i + 1];
                }
              }
            }
            // Five alphas for 180 entries: the entries from 5 on have none given and must come out
            // opaque.
            if (color == 3) s.trns = {0, 128, 255, 7, 200};
          }
          const auto png = testing::EncodePNG(s);
          ASSERT_FALSE(png.empty());
          const std::string name = fmt::format("color {} depth {} trns {} {}x{} max {}", color, depth, trns, sz.w,
                                               sz.h, sz.max);
          auto fast = decodeBitmapScaledPNG(png, sz.max);
          // Null is a legal answer of the decoder, so without this check a path that declined
          // everything would go unnoticed. It has to be an ASSERT because fast is dereferenced
          // below.
          ASSERT_TRUE(fast) << name << ": the streaming path declined";
          taken++;
          auto whole = wholePath(png, sz.max);
          ASSERT_TRUE(whole) << name;
          EXPECT_EQ(fast->W, whole->W) << name;
          EXPECT_EQ(fast->H, whole->H) << name;
          EXPECT_TRUE(fast->Pix == whole->Pix) << name;
        }
      }
    }
  }
  EXPECT_GT(taken, 0);
}

TEST(StreamPNG, DeclinesWhatItDoesNotHandle) {
  struct Case {
    const char* name;
    int w, h, depth, color;
    bool interlace;
    int64_t max;
  };
  // The random images are 300 pixels on their longer side, so a limit of 400 leaves nothing to
  // shrink, and 0 means no limit at all. The other three cases do need shrinking and are declined
  // for their format.
  constexpr Case kCases[] = {
      {"within the limit", 300, 200, 8, 6, false, 400},
      {"no limit", 300, 200, 8, 6, false, 0},
      {"interlaced", 300, 200, 8, 6, true, 100},
      {"4-bit gray", 300, 200, 4, 0, false, 100},
      {"4-bit palette", 300, 200, 4, 3, false, 100},
  };
  for (const Case& c : kCases) {
    PNGDesc s = randomFile(c.w, c.h, c.depth, c.color, 7);
    s.interlace = c.interlace;
    // A 4-bit index can name only 16 entries, so the 180 from randomFile are cut to 16 triples to
    // keep the file valid.
    if (c.color == 3) s.plte.resize(16 * 3);
    const auto png = testing::EncodePNG(s);
    ASSERT_FALSE(png.empty()) << c.name;
    EXPECT_FALSE(decodeBitmapScaledPNG(png, c.max)) << c.name;
    // The public entry still decodes it, through the whole-image path.
    auto b = DecodeScaled(png, c.max);
    ASSERT_TRUE(b) << c.name << ": " << b.error().Message();
    const int64_t longer = std::max<int64_t>((*b)->W, (*b)->H);
    // The limit counts only when it lies between 0 and the source size: 100 gives 100, while 400
    // and 0 both leave 300.
    EXPECT_EQ(longer, c.max > 0 && c.max < 300 ? c.max : 300) << c.name;
  }
}

// The seed and size are fixed, so repeated calls with one colour give the same bytes. The header
// test relies on 40x30 and on the IHDR coming first.
std::vector<uint8_t> smallPNG(int color = 2) {
  PNGDesc s = randomFile(40, 30, 8, color, 3);
  return testing::EncodePNG(s);
}

// The header's own texts, checked in order.
TEST(StreamPNG, HeaderErrors) {
  const auto good = smallPNG();
  // Changes one byte of a good file. The IHDR type starts at byte 12 and its 13 data bytes at 16,
  // so the checksum covers 17 bytes and is stored high byte first at 29 to 32. With recrc false
  // the old checksum stays, which is how the checksum case is made.
  auto edit = [&](size_t at, uint8_t v, bool recrc) {
    auto b = good;
    b[at] = v;
    if (recrc) {
      const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[12], 17));
      for (int i = 0; i < 4; i++) b[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* want;  // Empty: not a PNG, no error.
  };
  // The order of the checks shows in the edits. Changing the type at byte 12 also breaks the
  // checksum, yet the type error is expected, so the type is checked first. The compression,
  // filter and interlace cases need a fresh checksum to get as far as their own check. The 19-byte
  // file ends inside the width, and the 32-byte one lacks just the last checksum byte.
  const Case kCases[] = {
      {"short", {0x89, 'P', 'N'}, ""},
      {"wrong signature", edit(1, 'Q', false), ""},
      {"cut in the IHDR", std::vector<uint8_t>(good.begin(), good.begin() + 19), "unexpected EOF"},
      {"IHDR length", edit(11, 14, false), "png: invalid IHDR length 14"},
      {"IHDR not first", edit(12, 'J', false), "png: IHDR must be first chunk"},
      {"cut after the IHDR type", std::vector<uint8_t>(good.begin(), good.begin() + 32), "unexpected EOF"},
      {"checksum", edit(20, 9, false), "png: invalid checksum"},
      {"zero width", [&] {
         auto b = good;
         for (int i = 16; i < 20; i++) b[i] = 0;
         const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[12], 17));
         for (int i = 0; i < 4; i++) b[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
         return b;
       }(),
       "png: invalid dimensions 0×30"},
      {"compression", edit(26, 1, true), "png: unsupported compression method"},
      {"filter method", edit(27, 1, true), "png: unsupported filter method"},
      {"interlace", edit(28, 2, true), "png: invalid interlace method"},
  };
  for (const Case& c : kCases) {
    auto h = parseStreamPNGHeader(c.data);
    // Data that is not a PNG is a successful parse with isPNG false, so a caller has to look at
    // the flag as well as the result.
    if (c.want[0] == 0) {
      ASSERT_TRUE(h) << c.name;
      EXPECT_FALSE(h->isPNG) << c.name;
    } else {
      ASSERT_FALSE(h) << c.name;
      EXPECT_EQ(h.error().Message(), c.want) << c.name;
    }
  }
  auto h = parseStreamPNGHeader(good);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->isPNG);
  EXPECT_EQ(h->width, 40);
  EXPECT_EQ(h->height, 30);
}

std::vector<PNGChunk> chunksOf(int color = 2) { return SplitPNG(smallPNG(color)); }

// Returns an empty string when both stages accept the file. The "header: " prefix keeps a header
// failure from passing for an error of the chunk walk.
std::string parseError(const std::vector<uint8_t>& png) {
  auto h = parseStreamPNGHeader(png);
  if (!h) return "header: " + h.error().Message();
  auto p = parseStreamPNG(png, *h);
  return p ? "" : p.error().Message();
}

PNGChunk chunk(const char* type, std::vector<uint8_t> data = {}) { return {type, std::move(data)}; }

// Each rule of the chunk walk, shown by one edited file.
TEST(StreamPNG, ChunkErrors) {
  using Edit = std::function<void(std::vector<PNGChunk>&)>;
  struct Case {
    const char* name;
    int color;
    Edit edit;
    const char* want;
  };
  // Puts the chunk before the first one of the given type and does nothing if there is none. It
  // must return at once: the match has moved to i + 1 and would be found again, with add already
  // moved from. Taking add by value also lets a case pass c[0], since the copy exists before the
  // vector shifts.
  auto insertBefore = [](std::vector<PNGChunk>& c, const char* type, PNGChunk add) {
    for (size_t i = 0; i < c.size(); i++) {
      if (c[i].type == type) {
        c.insert(c.begin() + static_cast<long>(i), std::move(add));
        return;
      }
    }
  };
  // Splits the image data into two IDAT chunks.
  auto splitIDAT = [](std::vector<PNGChunk>& c) {
    for (size_t i = 0; i < c.size(); i++) {
      if (c[i].type == "IDAT") {
        // The tail is copied out before the resize below drops it. The returned index is that of
        // the second IDAT, so inserting there lands between the two.
        PNGChunk second{"IDAT", std::vector<uint8_t>(c[i].data.begin() + 10, c[i].data.end())};
        c[i].data.resize(10);
        c.insert(c.begin() + static_cast<long>(i + 1), std::move(second));
        return i + 1;
      }
    }
    return size_t{0};
  };
  // Each edit breaks one rule and leaves the rest valid. The tRNS key {1, 0} reads as 256, one
  // more than an 8-bit sample can hold. ABCD counts as critical because its first letter is upper
  // case, while tEXt is ancillary and may be skipped, though its checksum must still match.
  const Case kCases[] = {
      {"ancillary chunk with a bad CRC", 2,
       [&](auto& c) {
         PNGChunk t = chunk("tEXt", {'a', 0, 'b'});
         t.keepCRC = true;
         insertBefore(c, "IDAT", t);
       },
       "png: invalid checksum"},
      {"second IHDR", 2, [&](auto& c) { insertBefore(c, "IDAT", c[0]); }, "png: invalid IHDR"},
      {"PLTE after IDAT", 2, [&](auto& c) { insertBefore(c, "IEND", chunk("PLTE", {1, 2, 3})); },
       "png: invalid PLTE"},
      {"PLTE for gray", 0, [&](auto& c) { insertBefore(c, "IDAT", chunk("PLTE", {1, 2, 3})); }, "png: invalid PLTE"},
      {"PLTE not in triples", 2, [&](auto& c) { insertBefore(c, "IDAT", chunk("PLTE", {1, 2})); },
       "png: invalid PLTE"},
      {"tRNS for RGBA", 6, [&](auto& c) { insertBefore(c, "IDAT", chunk("tRNS", {0, 0})); }, "png: invalid tRNS"},
      {"tRNS of the wrong length", 2, [&](auto& c) { insertBefore(c, "IDAT", chunk("tRNS", {0, 0})); },
       "png: invalid tRNS length"},
      {"tRNS key beyond 8 bits", 0, [&](auto& c) { insertBefore(c, "IDAT", chunk("tRNS", {1, 0})); },
       "png: tRNS key out of range"},
      {"ancillary chunk between IDATs", 2,
       [&](auto& c) {
         const size_t at = splitIDAT(c);
         c.insert(c.begin() + static_cast<long>(at), chunk("tEXt", {'a', 0, 'b'}));
       },
       "png: IDAT out of order"},
      {"IEND with data", 2, [&](auto& c) { c.back().data = {0}; }, "png: invalid IEND"},
      {"unknown critical chunk", 2, [&](auto& c) { insertBefore(c, "IDAT", chunk("ABCD", {1})); },
       "png: unknown critical chunk \"ABCD\""},
      {"no IEND", 2, [&](auto& c) { c.pop_back(); }, "unexpected EOF"},
      {"no IDAT", 2,
       [&](auto& c) {
         // With the image data gone, the walk passes the tEXt chunk and fails only at IEND, which
         // is itself well formed but comes before any IDAT.
         std::erase_if(c, [](const PNGChunk& k) { return k.type == "IDAT"; });
         insertBefore(c, "IEND", chunk("tEXt", {'a', 0}));
       },
       "png: invalid IEND"},
  };
  for (const Case& c : kCases) {
    auto chunks = chunksOf(c.color);
    c.edit(chunks);
    EXPECT_EQ(parseError(JoinPNG(chunks)), c.want) << c.name;
  }
  // Bytes after IEND are ignored.
  auto png = smallPNG();
  png.insert(png.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(parseError(png), "");
  EXPECT_TRUE(decodeBitmapScaledPNG(png, 10));
}

// The streamed rows: a deflate stream whose length does not fit the rows.
TEST(StreamPNG, PixelDataErrors) {
  const int w = 8, h = 6;
  // One filter byte and 24 bytes of RGB make 25 per row, so the six rows inflate to exactly 150
  // bytes.
  const size_t row = 1 + 3 * w;
  auto withRaw = [&](std::vector<uint8_t> idat) {
    auto c = chunksOf(2);
    // The IHDR data holds width and height as four bytes each, high byte first. 40 and 30 fit in
    // the low bytes, so replacing bytes 3 and 7 is enough to make the image 8x6.
    c[0].data[3] = w;
    c[0].data[7] = h;
    std::erase_if(c, [](const PNGChunk& k) { return k.type == "IDAT"; });
    c.insert(c.end() - 1, PNGChunk{"IDAT", std::move(idat)});
    auto png = JoinPNG(c);
    auto hd = parseStreamPNGHeader(png);
    EXPECT_TRUE(hd);
    // The chunk walk is expected to succeed even for the broken streams: pixel data is first
    // inflated by decode.
    auto p = parseStreamPNG(png, *hd);
    EXPECT_TRUE(p) << p.error().Message();
    auto img = p->decode(4);
    return img ? std::string() : img.error().Message();
  };
  std::vector<uint8_t> rows(row * h, 0);
  EXPECT_EQ(withRaw(testing::Deflate(rows)), "");
  EXPECT_EQ(withRaw(testing::Deflate(std::vector<uint8_t>(row * h - 3, 0))),
            "png: not enough pixel data: unexpected EOF");
  EXPECT_EQ(withRaw(testing::Deflate(std::vector<uint8_t>(row * h + 1, 0))), "png: too much pixel data");
  auto trailing = testing::Deflate(rows);
  trailing.push_back(0);
  EXPECT_EQ(withRaw(trailing), "png: trailing IDAT data");
  auto broken = testing::Deflate(rows);
  broken.back() ^= 1;  // the Adler-32 check
  EXPECT_EQ(withRaw(broken).rfind("png: invalid zlib stream: zlib: ", 0), 0u) << withRaw(broken);
  auto cut = testing::Deflate(rows);
  // Removes half of the four checksum bytes that end a zlib stream. All rows are there, but the
  // stream has no proper end, and that alone must fail.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(withRaw(cut), "png: invalid zlib stream: unexpected EOF");
  std::vector<uint8_t> badFilter = rows;
  // Byte 25 is the filter byte of the second row; PNG defines the types 0 to 4.
  badFilter[row] = 5;
  EXPECT_EQ(withRaw(testing::Deflate(badFilter)), "png: bad filter type 5");
  // A bomb: far more data than the rows declare stops after the rows.
  EXPECT_EQ(withRaw(testing::Deflate(std::vector<uint8_t>(50'000'000, 0), 9)), "png: too much pixel data");
}

// The caps are checked from the header before anything is allocated.
TEST(StreamPNG, AllocationCaps) {
  struct Case {
    int64_t w, h;
    uint8_t depth, color;
    int64_t max;
    const char* want;
  };
  // The cap is 2^28 bytes. A row of 2^26 pixels at 8 bytes is 2^29, too large by itself. In the
  // second case the row of 2^27 bytes fits, but an output of 2^26 by 2^26 pixels does not. In the
  // last two the source row and the output row each fit, and only the sum of the buffers goes
  // over.
  constexpr Case kCases[] = {
      {int64_t{1} << 26, 2, 16, 6, 10, "png: row allocation too large"},
      {int64_t{1} << 27, int64_t{1} << 27, 8, 0, int64_t{1} << 26, "png: output allocation too large"},
      {int64_t{1} << 25, 2, 8, 0, int64_t{1} << 22, "png: total allocation too large"},
      {40'000'000, 10, 8, 0, 2'000'000, "png: total allocation too large"},
  };
  for (const Case& c : kCases) {
    // Filled in by hand with no IDAT payloads, so the expected texts can only come from the size
    // checks, before any pixel data is read.
    streamPNG p;
    p.width = c.w;
    p.height = c.h;
    p.depth = c.depth;
    p.color = c.color;
    auto img = p.decode(c.max);
    ASSERT_FALSE(img) << c.want;
    EXPECT_EQ(img.error().Message(), c.want);
  }
}

TEST(StreamPNG, Premultiplies) {
  // A palette whose tRNS holds two entries: those are translucent and
  // premultiplied, the rest opaque; an index past the palette is opaque black.
  PNGDesc s;
  s.w = 8;
  s.h = 2;
  s.color = 3;
  s.plte = {200, 100, 50, 10, 20, 30, 255, 255, 255};
  s.trns = {128, 0};
  // Halving 8x2 to 4x1 averages boxes of 2x2. The first box holds indices 0 and 1 twice: red is
  // (100 + 0) * 2 / 4 = 50, and blue is 50 / 4 = 12.5, rounded up to 13. The second holds white
  // and index 7, which has no entry: 510 / 4 = 127.5 gives 128, with alpha 255.
  s.samples = {0, 1, 2, 7, 0, 1, 2, 7, 0, 1, 2, 7, 0, 1, 2, 7};
  auto img = decodeBitmapScaledPNG(testing::EncodePNG(s), 4);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->W, 4);
  ASSERT_EQ(img->H, 1);
  // Box (0, 1) x 2 rows: (200,100,50,128)->(100,50,25,128) and (0,0,0,0).
  EXPECT_EQ(std::vector<uint8_t>(img->Pix.begin(), img->Pix.begin() + 8),
            (std::vector<uint8_t>{50, 25, 13, 64, 128, 128, 128, 255}));

  // 8-bit gray with the key 0x0080: those pixels are transparent.
  streamPNG g;
  g.width = 2;
  g.color = 0;
  g.depth = 8;
  g.hasKey = true;
  g.key = {0x00, 0x80};
  const uint8_t row[] = {0x80, 0x81};
  uint8_t out[8];
  g.premultipliedRow(out, row);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0x81, 0x81, 0x81, 255}));

  EXPECT_EQ(premultiplyPNG8(255, 255), 255);
  // The factor 257 widens 200 to 51400 on the 16-bit scale; times 128 / 255 that is 25800, and its
  // high byte is 100.
  EXPECT_EQ(premultiplyPNG8(200, 128), 100);
  EXPECT_EQ(premultiplyPNG16(65535, 65535), 255);
  EXPECT_EQ(premultiplyPNG16(0xffff, 0x8000), 128);
}

TEST(StreamPNG, OneTargetRowAveragesAllSourceRows) {
  PNGDesc s;
  s.w = 1000;
  s.h = 10;
  s.color = 0;
  for (int y = 0; y < 10; y++) {
    // The largest value is 9 * 20 + 9 = 189, so the cast never wraps. Had only the first source
    // row reached the output, the mean would be 4.5 instead of 94.5.
    for (int x = 0; x < 1000; x++) s.samples.push_back(static_cast<uint8_t>(y * 20 + (x % 10)));
  }
  auto img = decodeBitmapScaledPNG(testing::EncodePNG(s), 100);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->W, 100);
  EXPECT_EQ(img->H, 1);
  // Mean of y*20 + x%10 over 10 x 10: 90 + 4.5, rounded half up.
  EXPECT_EQ(img->Pix[0], 95);
  EXPECT_EQ(img->Pix[3], 255);
}

TEST(StreamPNG, IDATReader) {
  const uint8_t a[] = {1, 2, 3}, b[] = {4}, c[] = {5, 6};
  streamPNGIDATReader r;
  // The empty payload in the middle must be stepped over and not taken for the end of the stream:
  // the read of four bytes below crosses it to reach the 4.
  r.chunks = {a, std::span<const uint8_t>(), b, c};
  EXPECT_EQ(r.remaining(), 6);
  uint8_t buf[4];
  EXPECT_EQ(*r.Read(std::span<uint8_t>()), 0u);
  EXPECT_EQ(*r.Read(buf), 4u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(r.remaining(), 2);
  EXPECT_EQ(*r.ReadByte(), 5);
  // One byte is left for a buffer of four. A short read is a success, and the error comes only
  // with the next call.
  EXPECT_EQ(*r.Read(buf), 1u);
  EXPECT_EQ(r.remaining(), 0);
  EXPECT_FALSE(r.Read(buf));
  EXPECT_FALSE(r.ReadByte());
}

TEST(StreamPNG, Sizes) {
  int64_t n = 0;
  EXPECT_TRUE(checkedPNGBytes(3, 4, 5, n));
  EXPECT_EQ(n, 60);
  EXPECT_FALSE(checkedPNGBytes(-1, 4, 5, n));
  // The product would be 2^72, beyond what int64_t holds, so the answer is false instead of a
  // wrapped number.
  EXPECT_FALSE(checkedPNGBytes(int64_t{1} << 40, int64_t{1} << 30, 4, n));
  struct Case {
    int64_t w, h, max, tw, th;
  };
  // The longer side becomes the limit and the other is scaled from it; for a square the height
  // takes the limit. In the last two cases scaling multiplies billions by 2^62, which does not fit
  // in 64 bits, and the derived side is pinned at INT64_MAX.
  constexpr Case kCases[] = {
      {1000, 10, 100, 100, 1}, {10, 1000, 100, 1, 100}, {500, 500, 100, 100, 100}, {4000, 3000, 400, 400, 300},
      {4'000'000'000, 4'000'000'000, int64_t{1} << 62, INT64_MAX, int64_t{1} << 62},
      {4'000'000'000, 3'000'000'000, int64_t{1} << 62, int64_t{1} << 62, INT64_MAX},
  };
  for (const Case& c : kCases) {
    auto [tw, th] = scaledPNGDimensions(c.w, c.h, c.max);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace vesk::codec
