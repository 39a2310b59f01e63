// Uncompressed Windows bitmaps. Every size, offset and count comes from the file
// and is checked against the data in 64 bits before it is used.
#include <array>
#include <cstring>

#include "framework/internal/codec/codec.h"

namespace vesk::codec {
namespace {

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3;

// Does no bounds check: the caller must have shown that at + 4 bytes exist. Each byte is widened
// to unsigned first, so shifting a top byte of 0x80 or more by 24 stays defined.
uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t{d[at]} | (uint32_t{d[at + 1]} << 8) | (uint32_t{d[at + 2]} << 16) | (uint32_t{d[at + 3]} << 24);
}
uint16_t le16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// A channel under |mask| scaled to 8 bits; an empty mask reads as |none|.
struct channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // Counts the zero bits below the mask, so 0x7c00 gives shift 10 and max 31. An empty mask must
  // return first, as the loop would find no set bit to stop at.
  explicit channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) shift++;
    max = m >> shift;
  }
  uint8_t of(uint32_t v, uint8_t none) const {
    if (mask == 0) return none;
    // Adding max / 2 rounds to nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132. The product needs
    // 64 bits because a mask may span all 32.
    return static_cast<uint8_t>((static_cast<uint64_t>((v & mask) >> shift) * 255 + max / 2) / max);
  }
};

}  // namespace

Result<std::shared_ptr<scene::Picture>> decodeBMP(std::span<const uint8_t> d) {
  // 18 bytes cover the 14-byte file header and the size field of the header after it.
  if (d.size() < 18 || d[0] != 'B' || d[1] != 'M') return Fail(Error("bmp: invalid format"));
  const uint64_t pixAt = le32(d, 10);
  const uint64_t hdr = le32(d, 14);
  if (hdr != 40 && hdr != 52 && hdr != 56 && hdr != 108 && hdr != 124) {
    return Failf("bmp: unsupported header size {}", hdr);
  }
  // The smallest accepted header is 40, so from here at least 54 bytes exist and the fixed reads
  // below, the last ending at byte 50, stay inside.
  if (d.size() < 14 + hdr) return Fail(Error("bmp: unexpected EOF"));
  const int64_t w = static_cast<int32_t>(le32(d, 18));
  // Widened to 64 bits before the sign is dropped, so even the lowest 32-bit height can be
  // negated.
  const int64_t rawH = static_cast<int32_t>(le32(d, 22));
  const bool topDown = rawH < 0;
  const int64_t h = topDown ? -rawH : rawH;
  const uint16_t bits = le16(d, 28);
  const uint32_t comp = le32(d, 30);
  const uint64_t used = le32(d, 46);
  if (w <= 0 || h <= 0) return Failf("bmp: invalid dimensions {}×{}", w, rawH);
  // Dividing instead of multiplying cannot overflow, and it bounds 4 * w * h for the allocation
  // below.
  if (w > kMaxDecodedBytes / 4 / h) return Failf("bmp: image of {}×{} too large", w, h);
  if (comp == kRLE8 || comp == kRLE4) return Fail(Error("bmp: RLE compression is not supported"));
  if (comp != kRGB && comp != kBitFields) return Failf("bmp: unsupported compression {}", comp);
  const bool paletted = bits == 1 || bits == 4 || bits == 8;
  if (comp == kRGB && !paletted && bits != 24 && bits != 32) return Failf("bmp: unsupported bit count {}", bits);
  if (comp == kBitFields && bits != 16 && bits != 32) return Failf("bmp: unsupported bit count {}", bits);

  // The zero alpha mask stays when the header supplies only three masks, which makes those pixels
  // opaque.
  uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0};
  if (comp == kBitFields) {
    // Version 1 headers keep the masks right after themselves; later versions
    // hold them (and, from 56 bytes on, the alpha mask) inside.
    const size_t n = hdr >= 56 ? 4 : 3;
    if (d.size() < 54 + 4 * n) return Fail(Error("bmp: unexpected EOF"));
    for (size_t i = 0; i < n; i++) masks[i] = le32(d, 54 + 4 * i);
    if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) return Fail(Error("bmp: invalid bit fields"));
  }
  std::vector<std::array<uint8_t, 3>> palette;
  if (paletted) {
    const uint64_t most = uint64_t{1} << bits;
    // A count of zero means the full palette, such as 16 colors for 4 bits.
    const uint64_t n = used == 0 ? most : used;
    if (n > most) return Failf("bmp: palette of {} colors for {} bits", n, bits);
    const uint64_t at = 14 + hdr + (comp == kBitFields && hdr == 40 ? 12 : 0);
    if (at + 4 * n > d.size() || at + 4 * n > pixAt) return Fail(Error("bmp: palette past the pixel data"));
    palette.resize(n);
    // Entries are stored as blue, green, red and an unused byte; they are kept here as red, green,
    // blue.
    for (uint64_t i = 0; i < n; i++) palette[i] = {d[at + 4 * i + 2], d[at + 4 * i + 1], d[at + 4 * i]};
  }
  // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes but occupy 12.
  const uint64_t rowBytes = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap.
  if (pixAt > d.size() || rowBytes * static_cast<uint64_t>(h) > d.size() - pixAt) {
    return Fail(Error("bmp: pixel data past the end"));
  }
  auto p = std::make_shared<scene::Picture>();
  p->format = scene::Picture::Format::kRGBAStraight;
  p->max_x = w;
  p->max_y = h;
  p->stride = 4 * w;
  p->pix.assign(static_cast<size_t>(4 * w * h), 0);
  const channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  for (int64_t y = 0; y < h; y++) {
    // The output runs top down, so a bottom-up file is read from its last stored row.
    const uint8_t* row = d.data() + pixAt + rowBytes * static_cast<uint64_t>(topDown ? y : h - 1 - y);
    uint8_t* o = p->pix.data() + 4 * w * y;
    for (int64_t x = 0; x < w; x++, o += 4) {
      if (paletted) {
        const uint64_t bit = static_cast<uint64_t>(x) * bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives bit 12, so byte 1
        // with shift 0, its low half.
        const unsigned i = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A palette may hold fewer colors than the bits can index.
        if (i >= palette.size()) return Fail(Error("bmp: palette index out of range"));
        std::memcpy(o, palette[i].data(), 3);
        o[3] = 255;
      } else if (comp == kRGB) {
        const uint8_t* q = row + x * (bits / 8);
        o[0] = q[2];
        o[1] = q[1];
        o[2] = q[0];
        // The fourth byte of a 32-bit pixel is ignored without bit fields.
        o[3] = 255;
      } else {
        const uint8_t* q = row + x * (bits / 8);
        const uint32_t v = bits == 16 ? uint32_t{q[0]} | (uint32_t{q[1]} << 8)
                                      : uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) |
                                            (uint32_t{q[3]} << 24);
        o[0] = red.of(v, 0);
        o[1] = green.of(v, 0);
        o[2] = blue.of(v, 0);
        o[3] = alpha.of(v, 255);
      }
    }
  }
  return p;
}

}  // namespace vesk::codec
