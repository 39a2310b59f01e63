/*
 * Decodes a non-interlaced PNG straight to a smaller image, holding two unpacked rows at a time
 * instead of the whole picture. decodeBitmapScaledPNG reads the header, walks the chunks to
 * collect the palette, transparency and IDAT payloads, then has decode inflate, unfilter,
 * premultiply and box-average row by row. The payloads are views into the caller's bytes, which
 * must stay alive until decoding ends. Any error or unsupported form comes out as a null image, so
 * the path is stricter than a general decoder needs to be and leaves such files to the whole-image
 * one.
 */
#include "framework/internal/codec/png_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "framework/base/quote.h"

namespace vesk::codec {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Error unexpectedEnd() { return Error("unexpected EOF"); }
Error endOfStream() { return Error("EOF"); }

uint32_t be32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift. A plain uint8_t would become int, and a
  // first byte of 0x80 or more shifted by 24 would run into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool isType(const uint8_t* t, const char* name) { return std::memcmp(t, name, 4) == 0; }

int64_t absPNG(int64_t v) { return v < 0 ? -v : v; }

// End, exclusive, of box j when size source pixels are shared among target output pixels. For size
// 10 and target 4 the ends are 2, 5, 7 and 10, so the boxes meet without gaps. The lower bound
// start + 1 keeps a box from being empty, which would make its area 0 and the average a division
// by zero.
int64_t pngBoxEnd(int64_t size, int64_t j, int64_t target, int64_t start) {
  return std::max(size * (j + 1) / target, start + 1);
}

// Closes the inflater on every way out.
struct inflater {
  z_stream s{};
  // Set once inflateInit has succeeded, so the destructor doesn't end a stream that was never
  // started. The object must not be copied or moved after that, since zlib's state refers back to
  // its z_stream.
  bool open = false;
  ~inflater() {
    if (open) inflateEnd(&s);
  }
};

Error zlibError(const inflater& z, int rc) {
  // zlib sets a text for damaged data but not for every failure, so the bare code is the fallback.
  if (z.s.msg != nullptr) return Error(std::string("zlib: ") + z.s.msg);
  return Error(fmt::format("zlib: error {}", rc));
}

// The inflater over the IDAT payloads, fed one payload at a time so that
// inflate never holds bytes past the stream's end together with the rest.
struct zreader {
  inflater z;
  streamPNGIDATReader r;
  bool ended = false;
  // An error found after a read was already filled, reported by the next read
  // (a bad checksum surfaces after the last row, not inside it).
  std::optional<Error> late;

  // Fills out completely or fails; there is no short read. A stream that ends early gives the
  // unexpected EOF error, while one that ends exactly with the last byte succeeds and leaves ended
  // set.
  Status fill(std::span<uint8_t> out) {
    if (late) return Fail(*late);
    z.s.next_out = out.data();
    z.s.avail_out = static_cast<uInt>(out.size());
    while (z.s.avail_out > 0) {
      if (ended) return Fail(unexpectedEnd());
      if (z.s.avail_in == 0) {
        auto next = r.Peek();
        if (next.empty()) return Fail(unexpectedEnd());
        const size_t n = std::min<size_t>(next.size(), std::numeric_limits<uInt>::max());
        z.s.next_in = const_cast<Bytef*>(next.data());
        z.s.avail_in = static_cast<uInt>(n);
        // The payload counts as taken as soon as inflate gets the pointer. That works because the
        // bytes belong to the caller's file and do not move; remaining() adds back what inflate
        // has not used yet. A payload too long for uInt comes in parts, as the next Peek starts
        // where this one stopped.
        r.Skip(n);
      }
      const int rc = inflate(&z.s, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // The row asked for is complete, so it is handed out and the error waits for the next
        // call. Reporting it now would lose a good row.
        if (z.s.avail_out == 0) {
          late = zlibError(z, rc);
          return Ok();
        }
        return Fail(zlibError(z, rc));
      }
    }
    return Ok();
  }
  int64_t remaining() const { return r.remaining() + z.s.avail_in; }
};

}  // namespace

// Copies across payload borders until buf is full or the payloads run out, so a short count means
// the end is near. With nothing left it gives EOF, except for an empty buf, which gives 0.
Result<size_t> streamPNGIDATReader::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return size_t{0};
  size_t n = 0;
  while (n < buf.size() && chunk < chunks.size()) {
    const auto& c = chunks[chunk];
    const size_t take = std::min(buf.size() - n, c.size() - offset);
    // An empty payload may have no storage at all.
    if (take > 0) std::memcpy(buf.data() + n, c.data() + offset, take);
    n += take;
    offset += take;
    if (offset == c.size()) {
      chunk++;
      offset = 0;
    }
  }
  if (n == 0) return Fail(endOfStream());
  return n;
}

Result<uint8_t> streamPNGIDATReader::ReadByte() {
  uint8_t b = 0;
  // A read of one byte gives either one byte or an error, so the count needs no check.
  ASSIGN_OR_RETURN(size_t n, Read(std::span<uint8_t>(&b, 1)));
  (void)n;
  return b;
}

// Returns the unread rest of the current payload without taking it. It first steps over used-up
// and empty payloads, so an empty result means that none are left.
std::span<const uint8_t> streamPNGIDATReader::Peek() {
  while (chunk < chunks.size() && offset == chunks[chunk].size()) {
    chunk++;
    offset = 0;
  }
  if (chunk >= chunks.size()) return {};
  return chunks[chunk].subspan(offset);
}

// n must not exceed the length Peek just returned. At most one payload border is crossed and the
// offset restarts at 0, so a larger n would lose its excess.
void streamPNGIDATReader::Skip(size_t n) {
  offset += n;
  if (chunk < chunks.size() && offset >= chunks[chunk].size()) {
    chunk++;
    offset = 0;
  }
}

int64_t streamPNGIDATReader::remaining() const {
  int64_t n = 0;
  for (size_t i = chunk; i < chunks.size(); i++) {
    n += static_cast<int64_t>(chunks[i].size() - (i == chunk ? offset : 0));
  }
  return n;
}

// The checksum covers the chunk's type and data but not its length, and is stored big-endian.
bool validPNGCRC(std::span<const uint8_t> type, std::span<const uint8_t> data, std::span<const uint8_t> stored) {
  if (stored.size() != 4) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, type.data(), static_cast<uInt>(type.size()));
  // Chunk data may exceed what one crc32 call takes.
  for (size_t at = 0; at < data.size();) {
    const size_t n = std::min<size_t>(data.size() - at, 1u << 30);
    crc = crc32(crc, data.data() + at, static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc) == be32(stored.data());
}

// Multiplies three sizes and reports a negative factor or an overflow as false. out has a meaning
// just when the result is true, since an overflowing product may already have been written to it.
bool checkedPNGBytes(int64_t a, int64_t b, int64_t c, int64_t& out) {
  if (a < 0 || b < 0 || c < 0) return false;
  int64_t ab = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &out)) return false;
  return true;
}

// The longer side becomes max and the other is scaled down, rounded towards zero but at least 1:
// 400 x 100 with max 100 gives 100 * 100 / 400 = 25, and 1,000,001 x 2 with max 1000 gives 2000 /
// 1,000,001 = 0, raised to 1. The source sides and max must be positive. An overflow gives a huge
// side, which the output check in decode refuses.
std::array<int64_t, 2> scaledPNGDimensions(int64_t width, int64_t height, int64_t max) {
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
  auto side = [max](int64_t mul, int64_t div) {
    uint64_t p = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(max), static_cast<uint64_t>(mul), &p)) return kHuge;
    return std::max<int64_t>(1, static_cast<int64_t>(p / static_cast<uint64_t>(div)));
  };
  if (height < width) return {max, side(height, width)};
  return {side(width, height), max};
}

Result<pngHeader> parseStreamPNGHeader(std::span<const uint8_t> d) {
  pngHeader h;
  // Data without the signature is no error: the header goes back with isPNG not set, and the
  // caller has to test that.
  if (d.size() < 8 || std::memcmp(d.data(), kSignature, 8) != 0) return h;
  if (d.size() < 20) return Fail(unexpectedEnd());
  const uint32_t len = be32(&d[8]);
  if (len != 13) return Failf("png: invalid IHDR length {}", len);
  if (!isType(&d[12], "IHDR")) return Fail(Error("png: IHDR must be first chunk"));
  if (d.size() < 33) return Fail(unexpectedEnd());
  // The header chunk fills bytes 8 to 32: length at 8, type at 12, 13 data bytes at 16 and the
  // checksum at 29. The fields are read after the checksum holds.
  if (!validPNGCRC(d.subspan(12, 4), d.subspan(16, 13), d.subspan(29, 4))) {
    return Fail(Error("png: invalid checksum"));
  }
  h.width = be32(&d[16]);
  h.height = be32(&d[20]);
  if (h.width == 0 || h.height == 0) return Failf("png: invalid dimensions {}×{}", h.width, h.height);
  h.depth = d[24];
  h.color = d[25];
  if (d[26] != 0) return Fail(Error("png: unsupported compression method"));
  if (d[27] != 0) return Fail(Error("png: unsupported filter method"));
  if (d[28] > 1) return Fail(Error("png: invalid interlace method"));
  h.interlace = d[28];
  h.isPNG = true;
  return h;
}

Result<streamPNG> parseStreamPNG(std::span<const uint8_t> d, const pngHeader& h) {
  streamPNG p;
  p.width = h.width;
  p.height = h.height;
  p.depth = h.depth;
  p.color = h.color;
  p.interlace = h.interlace;
  // Starts all entries as opaque black, which is what an index past the end of the PLTE then
  // yields.
  for (auto& e : p.palette) e = {0, 0, 0, 255};
  bool sawIHDR = false, sawPLTE = false, sawTRNS = false, sawIDAT = false, idatBroken = false;
  int64_t paletteEntries = 0;
  size_t at = 8;
  for (;;) {
    const size_t left = d.size() - at;
    if (left < 12) return Fail(unexpectedEnd());
    const uint64_t len = be32(&d[at]);
    // 12 is the length, type and checksum around the data. Comparing with left - 12, after the
    // check that left is at least 12, avoids a sum and keeps at within the file on every round.
    if (len > left - 12) return Fail(unexpectedEnd());
    const auto type = d.subspan(at + 4, 4);
    const auto data = d.subspan(at + 8, len);
    if (!validPNGCRC(type, data, d.subspan(at + 8 + len, 4))) return Fail(Error("png: invalid checksum"));
    const uint8_t* t = type.data();
    const bool isIDAT = isType(t, "IDAT");
    // The IDATs must follow one another. A chunk of another type after the first one sets this
    // flag, and a further IDAT then fails the file.
    if (sawIDAT && !isIDAT && !isType(t, "IEND")) idatBroken = true;
    if (isType(t, "IHDR")) {
      if (sawIHDR || len != 13 || be32(&data[0]) != h.width || be32(&data[4]) != h.height || data[8] != h.depth ||
          data[9] != h.color || data[12] != h.interlace) {
        return Fail(Error("png: invalid IHDR"));
      }
      sawIHDR = true;
    } else if (isType(t, "PLTE")) {
      // A palette after tRNS is refused, as it would overwrite entries already multiplied by their
      // alphas. For colors 2 and 6 the chunk is checked but its contents are not kept, since the
      // samples hold the colors themselves.
      if (sawTRNS || sawIDAT || sawPLTE || (h.color != 2 && h.color != 3 && h.color != 6) || len == 0 ||
          len % 3 != 0 || len > 768) {
        return Fail(Error("png: invalid PLTE"));
      }
      if (h.depth < 16 && static_cast<int64_t>(len / 3) > (int64_t{1} << h.depth)) {
        return Fail(Error("png: invalid PLTE length"));
      }
      sawPLTE = true;
      if (h.color == 3) {
        paletteEntries = static_cast<int64_t>(len / 3);
        for (int64_t i = 0; i < paletteEntries; i++) {
          p.palette[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255};
        }
      }
    } else if (isType(t, "tRNS")) {
      if (sawIDAT || sawTRNS || h.color == 4 || h.color == 6) return Fail(Error("png: invalid tRNS"));
      const bool fits = (h.color == 0 && len == 2) || (h.color == 2 && len == 6) ||
                        (h.color == 3 && sawPLTE && len <= 256);
      if (!fits) return Fail(Error("png: invalid tRNS length"));
      // At 8 bits a key that no sample can equal is left to the whole-image
      // decoder, so the two paths never disagree.
      if (h.depth == 8 && h.color != 3) {
        for (size_t i = 0; i < len; i += 2) {
          if (data[i] != 0) return Fail(Error("png: tRNS key out of range"));
        }
      }
      sawTRNS = true;
      p.hasKey = true;
      std::memcpy(p.key.data(), data.data(), std::min<size_t>(len, 6));
      if (h.color == 3) {
        // The entries are premultiplied once here, so rows can copy them unchanged. There may be
        // more alphas than colors: the extra ones fall on the black entries, whose color stays 0
        // while the alpha is taken.
        for (size_t i = 0; i < len; i++) {
          auto& e = p.palette[i];
          const uint8_t a = data[i];
          e = {premultiplyPNG8(e[0], a), premultiplyPNG8(e[1], a), premultiplyPNG8(e[2], a), a};
        }
      }
    } else if (isIDAT) {
      if (idatBroken || (h.color == 3 && !sawPLTE)) return Fail(Error("png: IDAT out of order"));
      sawIDAT = true;
      p.idat.push_back(data);
    } else if (isType(t, "IEND")) {
      if (!sawIDAT || len != 0) return Fail(Error("png: invalid IEND"));
      break;
    } else if ((t[0] & 0x20) == 0) {
      return Failf("png: unknown critical chunk {}", Quote(std::string(type.begin(), type.end())));
    }
    at += 12 + len;
  }
  if (!sawIHDR) return Fail(Error("png: missing IHDR"));
  if (h.color == 3 && !sawPLTE) return Fail(Error("png: missing PLTE"));
  if (!sawIDAT) return Fail(Error("png: missing IDAT"));
  return p;
}

// Undoes the row's filter in place, from left to right, so r[i - b] is already restored when it is
// used. prev must be the restored row above, at least as long as row, and all zero for the first
// row. Sums wrap modulo 256, as the filters define them.
Status unfilterPNGRow(std::span<uint8_t> row, std::span<const uint8_t> prev, uint8_t type, int64_t bpp) {
  const size_t n = row.size();
  const size_t b = static_cast<size_t>(std::max<int64_t>(bpp, 1));
  uint8_t* r = row.data();
  const uint8_t* u = prev.data();
  switch (type) {
    case 0:
      return Ok();
    case 1:
      for (size_t i = b; i < n; i++) r[i] = static_cast<uint8_t>(r[i] + r[i - b]);
      return Ok();
    case 2:
      for (size_t i = 0; i < n; i++) r[i] = static_cast<uint8_t>(r[i] + u[i]);
      return Ok();
    case 3:
      for (size_t i = 0; i < n; i++) {
        const unsigned left = i >= b ? r[i - b] : 0;
        // The sum is taken in unsigned before halving, so it can reach 510 without wrapping: 255
        // and 254 give 509 >> 1 = 254.
        r[i] = static_cast<uint8_t>(r[i] + ((left + u[i]) >> 1));
      }
      return Ok();
    case 4:
      for (size_t i = 0; i < n; i++) {
        const int64_t a = i >= b ? r[i - b] : 0, up = u[i], c = i >= b ? u[i - b] : 0;
        const int64_t pa = absPNG(up - c), pb = absPNG(a - c), pc = absPNG(a + up - 2 * c);
        // Picks the neighbor closest to a + up - c, and ties go to left, then up, then the corner.
        // With a = 10, up = 20 and c = 15 the distances are 5, 5 and 0, so the corner 15 is added.
        // Another tie order would decode other bytes than the encoder meant.
        const int64_t pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
        r[i] = static_cast<uint8_t>(r[i] + pred);
      }
      return Ok();
    default:
      return Failf("png: bad filter type {}", type);
  }
}

// Turns one unfiltered row, without its filter byte, into width premultiplied RGBA pixels at o. It
// reads whole-byte samples, so lower depths must be turned away beforehand. 16-bit samples are
// multiplied at full precision before they are cut to 8 bits.
void streamPNG::premultipliedRow(uint8_t* o, const uint8_t* s) const {
  const int64_t w = width;
  auto be16 = [](const uint8_t* q) { return static_cast<uint32_t>((q[0] << 8) | q[1]); };
  switch (color) {
    case 0:
      if (depth == 8) {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t g = s[x];
          // Comparing the low byte of the key is enough at 8 bits, because the chunk parser
          // refuses a key with a high byte other than 0.
          const uint32_t a = hasKey && g == key[1] ? 0 : 255;
          o[0] = o[1] = o[2] = premultiplyPNG8(g, a);
          o[3] = static_cast<uint8_t>(a);
        }
      } else {
        const uint32_t k = be16(&key[0]);
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint32_t g = be16(s + 2 * x);
          const uint32_t a = hasKey && g == k ? 0 : 65535;
          o[0] = o[1] = o[2] = premultiplyPNG16(g, a);
          o[3] = static_cast<uint8_t>(a >> 8);
        }
      }
      return;
    case 2:
      if (depth == 8) {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t* q = s + 3 * x;
          const uint32_t a = hasKey && q[0] == key[1] && q[1] == key[3] && q[2] == key[5] ? 0 : 255;
          if (a == 255) {
            o[0] = q[0];  // premultiplyPNG8(v, 255) is v
            o[1] = q[1];
            o[2] = q[2];
          } else {
            o[0] = o[1] = o[2] = 0;
          }
          o[3] = static_cast<uint8_t>(a);
        }
      } else {
        const uint32_t kr = be16(&key[0]), kg = be16(&key[2]), kb = be16(&key[4]);
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t* q = s + 6 * x;
          const uint32_t r = be16(q), g = be16(q + 2), b = be16(q + 4);
          const uint32_t a = hasKey && r == kr && g == kg && b == kb ? 0 : 65535;
          o[0] = premultiplyPNG16(r, a);
          o[1] = premultiplyPNG16(g, a);
          o[2] = premultiplyPNG16(b, a);
          o[3] = static_cast<uint8_t>(a >> 8);
        }
      }
      return;
    case 3:
      for (int64_t x = 0; x < w; x++, o += 4) std::memcpy(o, palette[s[x]].data(), 4);
      return;
    case 4:
      if (depth == 8) {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t g = s[2 * x], a = s[2 * x + 1];
          o[0] = o[1] = o[2] = premultiplyPNG8(g, a);
          o[3] = a;
        }
      } else {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint32_t g = be16(s + 4 * x), a = be16(s + 4 * x + 2);
          o[0] = o[1] = o[2] = premultiplyPNG16(g, a);
          o[3] = static_cast<uint8_t>(a >> 8);
        }
      }
      return;
    case 6:
      if (depth == 8) {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t* q = s + 4 * x;
          const uint8_t a = q[3];
          if (a == 255) {
            std::memcpy(o, q, 4);
          } else {
            o[0] = premultiplyPNG8(q[0], a);
            o[1] = premultiplyPNG8(q[1], a);
            o[2] = premultiplyPNG8(q[2], a);
            o[3] = a;
          }
        }
      } else {
        for (int64_t x = 0; x < w; x++, o += 4) {
          const uint8_t* q = s + 8 * x;
          const uint32_t a = be16(q + 6);
          o[0] = premultiplyPNG16(be16(q), a);
          o[1] = premultiplyPNG16(be16(q + 2), a);
          o[2] = premultiplyPNG16(be16(q + 4), a);
          o[3] = q[6];
        }
      }
      return;
    default:
      return;
  }
}

Result<std::shared_ptr<scene::Image>> streamPNG::decode(int64_t max) const {
  const auto [tw, th] = scaledPNGDimensions(width, height, max);
  if (tw < 1 || th < 1) return Fail(Error("png: invalid scaled dimensions"));
  const int64_t channels = color == 4 ? 2 : color == 2 ? 3 : color == 6 ? 4 : 1;
  const int64_t bitsPP = depth * channels;
  int64_t rowBits = 0;
  if (!checkedPNGBytes(width, bitsPP, 1, rowBits)) return Fail(Error("png: row allocation too large"));
  const int64_t rowBytes = (rowBits + 7) / 8;
  if (rowBytes > kPNGMaxBytes) return Fail(Error("png: row allocation too large"));
  int64_t outBytes = 0;
  if (!checkedPNGBytes(tw, th, 4, outBytes) || outBytes > kPNGMaxBytes) {
    return Fail(Error("png: output allocation too large"));
  }
  // Every term is already bounded by 2^28 or by the output check, so the sum
  // cannot overflow.
  const int64_t working = 2 * rowBytes + 2 + 4 * width + 32 * tw;
  if (working > kPNGMaxBytes || outBytes + working > kPNGMaxBytes) {
    return Fail(Error("png: total allocation too large"));
  }
  std::vector<uint8_t> cur(static_cast<size_t>(rowBytes + 1), 0), prev(static_cast<size_t>(rowBytes + 1), 0);
  std::vector<uint8_t> pre(static_cast<size_t>(4 * width));
  std::vector<uint64_t> acc(static_cast<size_t>(4 * tw), 0);
  std::vector<uint8_t> out(static_cast<size_t>(outBytes));
  std::vector<int64_t> spans(static_cast<size_t>(2 * tw));
  // The column boxes are the same for every row, so they are worked out once: a width of 10 shrunk
  // to 4 gives [0, 2), [2, 5), [5, 7) and [7, 10).
  for (int64_t j = 0; j < tw; j++) {
    const int64_t x0 = width * j / tw;
    spans[2 * j] = x0;
    spans[2 * j + 1] = pngBoxEnd(width, j, tw, x0);
  }

  zreader zr;
  if (inflateInit(&zr.z.s) != Z_OK) return Fail(zlibError(zr.z, Z_MEM_ERROR));
  zr.z.open = true;
  zr.r.chunks = idat;

  const int64_t bpp = std::max<int64_t>(bitsPP / 8, 1);
  int64_t y0 = 0, y1 = std::max<int64_t>(height / th, 1), done = 0;
  for (int64_t y = 0; y < height; y++) {
    if (auto st = zr.fill(cur); !st) return Wrapf(st.error(), "png: not enough pixel data");
    RETURN_IF_ERROR(unfilterPNGRow(std::span<uint8_t>(cur).subspan(1), std::span<const uint8_t>(prev).subspan(1),
                                   cur[0], bpp));
    premultipliedRow(pre.data(), cur.data() + 1);
    // Adds the row to the running sums of the current band, one box per output column. The pixels
    // are premultiplied already, so transparent ones add no color to the average.
    for (int64_t j = 0; j < tw; j++) {
      const uint8_t* p = pre.data() + 4 * spans[2 * j];
      const uint8_t* e = pre.data() + 4 * spans[2 * j + 1];
      uint64_t* a = acc.data() + 4 * j;
      uint64_t s0 = a[0], s1 = a[1], s2 = a[2], s3 = a[3];
      for (; p < e; p += 4) {
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
        s3 += p[3];
      }
      a[0] = s0;
      a[1] = s1;
      a[2] = s2;
      a[3] = s3;
    }
    if (y + 1 == y1) {
      uint8_t* o = out.data() + 4 * tw * done;
      for (int64_t j = 0; j < tw; j++) {
        // Closes the band of rows y0 to y1. Adding half the area rounds to the nearest value: four
        // pixels with a sum of 10 give (10 + 2) / 4 = 3. The sums are then cleared for the next
        // band.
        const uint64_t area = static_cast<uint64_t>((spans[2 * j + 1] - spans[2 * j]) * (y1 - y0));
        for (int c = 0; c < 4; c++) o[4 * j + c] = static_cast<uint8_t>((acc[4 * j + c] + area / 2) / area);
      }
      std::fill(acc.begin(), acc.end(), 0);
      done++;
      if (done < th) {
        y0 = y1;
        // The same rule as pngBoxEnd, applied to rows: 100 rows shrunk to 25 give bands that end
        // at 4, 8, 12 and so on. The last one ends at height, so done reaches th with the final
        // row.
        y1 = std::max(height * (done + 1) / th, y1 + 1);
      }
    }
    // The restored row becomes the one above for the next filter. This has to come after the row
    // has been used, as cur is overwritten next.
    std::swap(cur, prev);
  }
  // inflate may deliver the last row before it has read the checksum behind it. Asking for one
  // more byte drives it to the end: if a byte arrives there is too much data, and if the stream
  // ends instead, the failed read is the good outcome and decoding goes on.
  if (!zr.ended || zr.late) {
    uint8_t extra = 0;
    auto st = zr.fill(std::span<uint8_t>(&extra, 1));
    if (st) return Fail(Error("png: too much pixel data"));
    if (!zr.ended || zr.late) return Wrapf(st.error(), "png: invalid zlib stream");
  }
  if (zr.remaining() > 0) return Fail(Error("png: trailing IDAT data"));
  if (done < th) return Fail(Error("png: not enough pixel data"));
  return scene::Image::Make(tw, th, std::move(out));
}

// Returns null whenever this path can't or need not do the work, and drops the reason, so a null
// says nothing about whether the file is valid. A picture already within max on both sides is
// declined too, as there is nothing to shrink.
std::shared_ptr<scene::Image> decodeBitmapScaledPNG(std::span<const uint8_t> data, int64_t max) {
  auto h = parseStreamPNGHeader(data);
  if (!h || !h->isPNG || max <= 0 || (max >= h->width && max >= h->height)) return nullptr;
  // Interlaced files deliver their rows in several passes, which the top-to-bottom averaging can't
  // take. Depths below 8 pack several samples into a byte, and premultipliedRow reads whole bytes.
  if (h->interlace != 0 || (h->depth != 8 && h->depth != 16)) return nullptr;
  if (h->color != 0 && h->color != 2 && h->color != 3 && h->color != 4 && h->color != 6) return nullptr;
  if (h->color == 3 && h->depth != 8) return nullptr;
  auto p = parseStreamPNG(data, *h);
  if (!p) return nullptr;
  auto img = p->decode(max);
  if (!img) return nullptr;
  return std::move(*img);
}

}  // namespace vesk::codec
