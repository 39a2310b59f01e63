// Encoders for test images, made at test time with the codec libraries' own
// writers, and PNG chunk editing for broken files. Test-only; a binary that
// includes it links png, turbojpeg, gif, webp and z.
#ifndef FRAMEWORK_BASE_TESTING_IMAGE_ENCODE_H_
#define FRAMEWORK_BASE_TESTING_IMAGE_ENCODE_H_

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::testing {

// Appends bytes one by one (g++ 12 at -O3 warns falsely on vector::insert of
// an initializer list).
inline void Append(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) v.push_back(b);
}

struct PNGDesc {
  int w = 0, h = 0;
  int depth = 8;  // Bits per sample.
  int color = 6;  // PNG colour type.
  bool interlace = false;
  // Rows of packed samples as the file holds them (16-bit high byte first).
  std::vector<uint8_t> samples;
  std::vector<uint8_t> plte;  // R, G, B triples.
  std::vector<uint8_t> trns;  // The tRNS chunk's bytes, as stored.
};

namespace internal {
struct pngSink {
  std::vector<uint8_t> out;
};
inline void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<pngSink*>(png_get_io_ptr(png));
  s->out.insert(s->out.end(), data, data + n);
}
inline void pngFlush(png_structp) {}
inline void pngQuiet(png_structp, png_const_charp) {}
inline bool pngEncode(const PNGDesc& desc, png_structp png, png_infop info, pngSink* sink,
                      std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, pngWrite, pngFlush);
  // Tests write palette indices past the palette on purpose.
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, desc.w, desc.h, desc.depth, desc.color,
               desc.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  if (!desc.plte.empty()) {
    std::vector<png_color> pal(desc.plte.size() / 3);
    for (size_t i = 0; i < pal.size(); i++) pal[i] = {desc.plte[3 * i], desc.plte[3 * i + 1], desc.plte[3 * i + 2]};
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  }
  if (!desc.trns.empty()) {
    png_color_16 key{};
    auto be = [&](size_t i) { return static_cast<png_uint_16>((desc.trns[i] << 8) | desc.trns[i + 1]); };
    if (desc.color == 0 && desc.trns.size() >= 2) key.gray = be(0);
    if (desc.color == 2 && desc.trns.size() >= 6) {
      key.red = be(0);
      key.green = be(2);
      key.blue = be(4);
    }
    if (desc.color == 3) {
      png_set_tRNS(png, info, desc.trns.data(), static_cast<int>(desc.trns.size()), nullptr);
    } else {
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}
}  // namespace internal

// The PNG file, or empty when libpng refused the desc.
inline std::vector<uint8_t> EncodePNG(const PNGDesc& desc) {
  internal::pngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, internal::pngQuiet);
  png_infop info = png_create_info_struct(png);
  const int channels = desc.color == 0 || desc.color == 3 ? 1 : desc.color == 4 ? 2 : desc.color == 2 ? 3 : 4;
  const size_t row = (static_cast<size_t>(desc.w) * desc.depth * channels + 7) / 8;
  std::vector<uint8_t> samples = desc.samples;
  samples.resize(row * desc.h);
  std::vector<png_bytep> rows(desc.h);
  for (int y = 0; y < desc.h; y++) rows[y] = samples.data() + row * y;
  const bool ok = internal::pngEncode(desc, png, info, &sink, &rows);
  png_destroy_write_struct(&png, &info);
  return ok ? sink.out : std::vector<uint8_t>{};
}

struct PNGChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool keepCRC = false;  // Keep |crc| instead of recomputing it.
  uint32_t crc = 0;
};

// The chunks of a well-formed file.
inline std::vector<PNGChunk> SplitPNG(const std::vector<uint8_t>& png) {
  std::vector<PNGChunk> out;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    PNGChunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    c.data.assign(png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + len));
    out.push_back(std::move(c));
    at += 12 + len;
  }
  return out;
}

inline void appendBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The signature and the chunks, each CRC computed afresh unless kept.
inline std::vector<uint8_t> JoinPNG(const std::vector<PNGChunk>& chunks) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PNGChunk& c : chunks) {
    appendBE32(out, static_cast<uint32_t>(c.data.size()));
    const size_t t = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &out[t], static_cast<uInt>(4 + c.data.size())));
    appendBE32(out, c.keepCRC ? c.crc : crc);
  }
  return out;
}

// A zlib stream of |raw| in one piece.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level);
  out.resize(n);
  return out;
}

// A JPEG of w x h pixels in TurboJPEG pixel format |pf|.
inline std::vector<uint8_t> EncodeJPEG(int w, int h, const std::vector<uint8_t>& pix, int pf, int quality = 95,
                                       int subsamp = TJSAMP_444) {
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  const int ok = tjCompress2(tj, pix.data(), w, 0, h, pf, &buf, &len, subsamp, quality, 0);
  std::vector<uint8_t> out;
  if (ok == 0) out.assign(buf, buf + len);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// |jpeg| with an APP1 "Exif" segment holding one orientation entry right after
// its start-of-image marker.
inline std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation,
                                                bool big_endian = false, uint16_t type = 3) {
  std::vector<uint8_t> tiff;
  auto p16 = [&](uint16_t v) {
    if (big_endian) {
      tiff.push_back(static_cast<uint8_t>(v >> 8));
      tiff.push_back(static_cast<uint8_t>(v));
    } else {
      tiff.push_back(static_cast<uint8_t>(v));
      tiff.push_back(static_cast<uint8_t>(v >> 8));
    }
  };
  auto p32 = [&](uint32_t v) {
    if (big_endian) {
      p16(static_cast<uint16_t>(v >> 16));
      p16(static_cast<uint16_t>(v));
    } else {
      p16(static_cast<uint16_t>(v));
      p16(static_cast<uint16_t>(v >> 16));
    }
  };
  tiff.push_back(big_endian ? 'M' : 'I');
  tiff.push_back(big_endian ? 'M' : 'I');
  p16(42);
  p32(8);
  p16(1);
  p16(0x0112);
  p16(type);
  p32(1);
  p16(static_cast<uint16_t>(orientation));
  p16(0);
  p32(0);
  const size_t len = 2 + 6 + tiff.size();
  std::vector<uint8_t> seg;
  seg.reserve(2 + len);
  Append(seg, {0xFF, 0xE1});
  seg.push_back(static_cast<uint8_t>(len >> 8));
  seg.push_back(static_cast<uint8_t>(len));
  Append(seg, {'E', 'x', 'i', 'f', 0, 0});
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  std::vector<uint8_t> out = jpeg;
  if (out.size() < 2) return out;
  out.insert(out.begin() + 2, seg.begin(), seg.end());
  return out;
}

namespace internal {
inline int gifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace internal

// A GIF whose frames are w x h palette indices; |transparent| (or -1) is the
// first frame's transparent index.
inline std::vector<uint8_t> EncodeGIF(int w, int h, const std::vector<std::vector<uint8_t>>& frames,
                                      const std::vector<uint8_t>& rgb_palette, int transparent = -1) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, internal::gifWrite, &err);
  if (g == nullptr) return {};
  int n = 2;
  while (n < static_cast<int>(rgb_palette.size() / 3)) n *= 2;
  ColorMapObject* map = GifMakeMapObject(n, nullptr);
  for (size_t i = 0; i < rgb_palette.size() / 3; i++) {
    map->Colors[i] = {rgb_palette[3 * i], rgb_palette[3 * i + 1], rgb_palette[3 * i + 2]};
  }
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  for (size_t f = 0; f < frames.size(); f++) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = f == 0 ? transparent : -1;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(w);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) line[x] = frames[f][y * w + x];
      EGifPutLine(g, line.data(), w);
    }
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// A WebP of straight RGBA pixels, lossless or at |quality|.
inline std::vector<uint8_t> EncodeWebP(int w, int h, const std::vector<uint8_t>& rgba, bool lossless,
                                       float quality = 90) {
  uint8_t* buf = nullptr;
  const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, 4 * w, &buf)
                            : WebPEncodeRGBA(rgba.data(), w, h, 4 * w, quality, &buf);
  std::vector<uint8_t> out(buf, buf + n);
  WebPFree(buf);
  return out;
}

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_IMAGE_ENCODE_H_
