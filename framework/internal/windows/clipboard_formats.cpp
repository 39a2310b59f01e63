/*
 * Converts application data into the byte layouts of native Windows clipboard formats and decodes
 * the same layouts when other programs supply them. Outgoing data goes through buildOffer, which
 * pairs format ids with providers; a provider reads and converts its data when it is called, not
 * when the offer is built. Incoming bytes go through nativeToMime, or through dropFilesPaths for
 * file lists, and bad input comes back as an error or an empty optional. Both directions find
 * named formats by registering the name again, so they depend on the registry giving stable ids.
 * Bitmap encoding and decoding share forRows, which may run its callback on several threads.
 */
#include "framework/internal/windows/clipboard_formats.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "framework/base/utf8.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

// This and kFragmentEnd are both 32 bytes long, and htmlData relies on that: it measures this one
// and counts it twice to place the end of the document. Changing the length of one without the
// other makes the EndHTML offset wrong.
constexpr std::string_view kFragmentStart = "<html><body><!--StartFragment-->";
constexpr std::string_view kFragmentEnd = "<!--EndFragment--></body></html>";
constexpr uint32_t kBIRGB = 0, kBIBitfields = 3;

// Overwrites bytes already in |out| and does not grow it, so the string must already reach at + 2.
// The same holds for put32 with at + 4.
void put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The caller must have checked that four bytes exist at |at|. The cast through uint8_t matters
// where char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and set the bits of its
// higher neighbours.
uint32_t get32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return v;
}
uint16_t get16(std::string_view in, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

void appendUnitsLE(std::string& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

// An odd trailing byte falls away in the division: 5 bytes give 2 units. NUL units are kept, which
// lets dropFilesPaths split a whole list of paths on them.
std::u16string unitsOf(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = get16(bytes, 2 * i);
  return units;
}

// The value of a companion length format: 8 bytes, lowest first, so 300 becomes 2C 01 followed by
// six zero bytes.
std::string u64le(uint64_t n) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

Error unavailable() { return Error("transfer: representation unavailable"); }

// The 10-digit header of a CF_HTML document.
std::string htmlHeader(int64_t start_html, int64_t end_html, int64_t start_frag, int64_t end_frag) {
  // The zero padding keeps the header at 105 bytes whatever the offsets are, as long as each fits
  // in ten digits. htmlData depends on this when it measures a header of zeros before it knows the
  // real values.
  return fmt::format("Version:0.9\r\nStartHTML:{:010d}\r\nEndHTML:{:010d}\r\nStartFragment:{:010d}\r\nEndFragment:{:010d}\r\n",
                     start_html, end_html, start_frag, end_frag);
}

// Sets |s| to |n| bytes written by |op| without zero-filling them first.
// libstdc++ 12 miscounts the length when resize_and_overwrite itself has to
// grow a short string, so the room is reserved beforehand.
template <typename Op>
void overwrite(std::string& s, size_t n, Op op) {
  s.reserve(n);
  s.resize_and_overwrite(n, op);
}

// Runs |rows|(first, end) over [0, n) in slices on a few joined threads when
// the picture is large: a 4K picture is 33 MB, and one core cannot fill or
// fault in its pages as fast as a copy needs.
template <typename Rows>
void forRows(uint64_t n, uint64_t pixels, Rows rows) {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Below 2^20 pixels the work stays on the calling thread: 1000 x 1000 is not split, 1920 x 1080
  // is. Including |n| in the minimum avoids more slices than rows, and n = 0 ends in a single call
  // with an empty range.
  const uint64_t parts = pixels < (uint64_t{1} << 20) ? 1 : std::min<uint64_t>({cores, 8, n});
  if (parts <= 1) {
    rows(0, n);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  // Rounded up so that the slices cover all rows; the last ones may then be short or empty. With n
  // = 10 and 8 parts, per is 2: slices 0 to 4 take all ten rows, and for the rest a equals b, so
  // no thread is started.
  const uint64_t per = (n + parts - 1) / parts;
  for (uint64_t p = 1; p < parts; ++p) {
    const uint64_t a = std::min(n, p * per), b = std::min(n, a + per);
    // |rows| is shared by reference and runs concurrently, so it may write only to its own rows or
    // to atomics.
    if (a < b) helpers.emplace_back([&rows, a, b] { rows(a, b); });
  }
  rows(0, std::min(n, per));
  // The helpers use |rows| and the caller's buffers, so they must finish before this returns.
  // Joining also makes their writes visible to the caller, which dibToImage needs when it reads
  // its alpha result.
  for (std::thread& t : helpers) t.join();
}

// The rows of an image, bottom row first, each row's pixels turned into BGRA
// by |pixel|(source, destination, width). Written straight into the new string's storage: zero-filling 33 MB
// first would cost as much as the conversion.
template <typename Pixel>
std::string encodeDIB(const rgbaImage& img, uint32_t header_size, Pixel pixel) {
  // Negative dimensions are clamped to 0 before the unsigned cast, which would otherwise turn them
  // into huge values.
  const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(img.width, 0));
  const uint64_t h = static_cast<uint64_t>(std::max<int64_t>(img.height, 0));
  const uint64_t bytes = w * h * 4;
  // With both sides limited to 31 bits, w * h * 4 cannot wrap in 64 bits. The pixel buffer must
  // hold at least that many bytes because the row loop reads it unchecked, and the total must fit
  // the 32-bit size field at offset 20. A zero width with height 3 fails the division test, since
  // 0 is not 3. Refusal is an empty string, not an error.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || bytes / 4 / std::max<uint64_t>(w, 1) != h || img.pix.size() < bytes ||
      bytes > 0xFFFFFFFF)
    return "";
  std::string out;
  const auto* src = reinterpret_cast<const uint8_t*>(img.pix.data());
  // By value: stores through the byte pointer could alias anything reached by
  // reference, which would keep the loop from being vectorised.
  overwrite(out, header_size + bytes, [src, w, h, header_size, pixel](char* buf, size_t n) {
    // Only the header is cleared, so header fields not set below read as zero. The pixel area
    // holds indeterminate bytes until the row loop fills it, so |pixel| must write all 4 * w bytes
    // of its row.
    std::memset(buf, 0, header_size);
    auto* dst = reinterpret_cast<uint8_t*>(buf) + header_size;
    forRows(h, w * h, [src, dst, w, h, pixel](uint64_t first, uint64_t end) {
      const size_t row = static_cast<size_t>(w) * 4;
      for (uint64_t y = first; y < end; ++y) {
        // A positive height in the header means the bottom row is stored first. For h = 3, output
        // row 0 comes from source row 2.
        const uint8_t* s = src + (h - 1 - y) * row;
        uint8_t* d = dst + y * row;
        pixel(s, d, w);
      }
    });
    return n;
  });
  put32(out, 0, header_size);
  put32(out, 4, static_cast<uint32_t>(w));
  put32(out, 8, static_cast<uint32_t>(h));
  put16(out, 12, 1);
  put16(out, 14, 32);
  put32(out, 16, header_size == 124 ? kBIBitfields : kBIRGB);
  put32(out, 20, static_cast<uint32_t>(bytes));
  // The longer header names its channels by mask: red, green, blue, then alpha. dibToImage looks
  // for these same four values before it uses the alpha channel, so the two places must change
  // together.
  if (header_size == 124) {
    put32(out, 40, 0x00FF0000);
    put32(out, 44, 0x0000FF00);
    put32(out, 48, 0x000000FF);
    put32(out, 52, 0xFF000000);
    put32(out, 56, 0x73524742);
    put32(out, 108, 4);
  }
  return out;
}

// Pixels as little-endian words: RGBA in memory is 0xAABBGGRR, BGRA 0xAARRGGBB.
inline uint32_t swapRB(uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16); }

// Each colour over white, rounded: (c·a + 255·(255 − a) + 127) / 255. Written
// as 255² − a·(255 − c), it stays within 16 bits, and the division becomes two
// shifts (exact over the whole range), so the compiler can use 16-bit lanes.
inline uint32_t flattenOnWhite(uint32_t v) {
  // For c = 0 and a = 128, t is 65153 - 128 * 255 = 32513; adding t >> 8 (127) gives 32640, and
  // the final shift yields 127, which is 255 * 127 / 255. The largest t is 65153, and 65153 + 254
  // still fits in 16 bits.
  const uint16_t a = static_cast<uint16_t>(v >> 24);
  auto flat = [a](uint32_t c) {
    const uint16_t t = static_cast<uint16_t>(65025 + 128 - a * static_cast<uint16_t>(255 - c));
    return static_cast<uint32_t>(static_cast<uint16_t>(t + (t >> 8)) >> 8);
  };
  // Red sits in the low byte of the source word and moves to bits 16 to 23, so this step also
  // turns RGBA into BGRA.
  return 0xFF000000u | (flat(v & 0xFF) << 16) | (flat((v >> 8) & 0xFF) << 8) | flat((v >> 16) & 0xFF);
}


template <typename Pixel>
auto perPixel(Pixel pixel) {
  // memcpy reads and writes whole words without requiring aligned pointers, since pixel data can
  // start at any byte of a string.
  return [pixel](const uint8_t* s, uint8_t* d, uint64_t w) {
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, s + 4 * x, 4);
      v = pixel(v);
      std::memcpy(d + 4 * x, &v, 4);
    }
  };
}

// The compiler does not vectorise flattenOnWhite's per-channel lanes on its
// own, and a picture flattened for CF_DIB is megapixels: four pixels per step
// in SSE2 (every x86-64 has it), the same arithmetic in 16-bit lanes.
void flattenRow(const uint8_t* s, uint8_t* d, uint64_t w) {
  uint64_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  // 65153 does not fit a signed 16-bit lane, so the constant is written as -383, which has the
  // same bits. The lane arithmetic wraps modulo 2^16 and the later shifts are logical, so the
  // result matches the unsigned scalar version.
  const __m128i base = _mm_set1_epi16(static_cast<int16_t>(65025 + 128 - 65536));
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  auto flat = [&](__m128i v) {
    // Copies lane 3, the alpha, over all four lanes of each pixel. The alpha lane's own result is
    // therefore meaningless, and the final OR with |opaque| replaces it with 255.
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    __m128i t = _mm_sub_epi16(base, _mm_mullo_epi16(a, _mm_sub_epi16(k255, v)));
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    // RGBA to BGRA.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  };
  for (; x + 4 <= w; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    // Widening bytes to 16-bit lanes splits the four pixels into two pairs; packing joins them
    // again in order. Lane values are at most 255 by then, so the saturating pack changes nothing.
    const __m128i out =
        _mm_or_si128(_mm_packus_epi16(flat(_mm_unpacklo_epi8(px, zero)), flat(_mm_unpackhi_epi8(px, zero))), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), out);
  }
#endif
  // Finishes the 0 to 3 pixels left by the vector loop, or the whole row when SSE2 is not compiled
  // in. For w = 10 the loop stops at x = 8 and two pixels remain. Both paths must give identical
  // results, or the right edge would differ.
  perPixel([](uint32_t v) { return flattenOnWhite(v); })(s + 4 * x, d + 4 * x, w - x);
}

}  // namespace

uint32_t stableFormatRegistry::Register(std::string_view name) {
  std::string key;
  for (char c : name)
    if (c != '\0') key.push_back(c);
  if (key.empty()) return 0;
  // Looked up before the limit is tested, so names already known keep resolving when the table is
  // full.
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  // The last id handed out is 0xFFFE, so ids fit the 16 bits that buildOffer narrows them to.
  if (names_.size() >= 0x3FFF) return 0;
  const auto id = static_cast<uint32_t>(0xC000 + names_.size());
  // The two containers must grow together: an id is 0xC000 plus the name's index in names_, and
  // Name relies on that. Removing or reordering entries would change what existing ids mean.
  ids_[key] = id;
  names_.push_back(key);
  return id;
}

std::string stableFormatRegistry::Name(uint32_t id) {
  if (id < 0xC000 || id - 0xC000 >= names_.size()) return "";
  return names_[id - 0xC000];
}

bool privateClipboardFormat(std::string_view name) {
  if (name == kDragSession || name == "DataObject" || name == "Ole Private Data") return true;
  // A prefix match, because the companion length formats carry a MIME type after the prefix.
  return name.size() >= kLengthPrefix.size() && name.substr(0, kLengthPrefix.size()) == kLengthPrefix;
}

std::string utf16Bytes(std::string_view text) {
  const std::u16string units = u16(text);
  std::string out;
  out.reserve(2 * (units.size() + 1));
  appendUnitsLE(out, units);
  // Two zero bytes make one UTF-16 terminator; "A" becomes 41 00 00 00.
  out.append(2, '\0');
  return out;
}

std::string oleText(std::string_view bytes) { return fromUnits(unitsOf(bytes)); }

std::string crlfText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Steps over the LF of an existing pair so that it is not expanded a second time.
      // "a\r\n\rb\n" becomes "a\r\n\r\nb\r\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string unicodeTextFrom(std::string_view bytes) {
  const std::string text = oleText(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows directly, and the LF is copied on the next turn. "\r\r\n"
    // therefore becomes "\r\n": the first CR is followed by another CR and stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string dropFiles(const std::vector<std::string>& paths) {
  std::string out(20, '\0');
  // The field at offset 0 says where the path list begins, right after this 20-byte header, and
  // the field at offset 16 marks the paths as wide. The fields between them stay zero.
  put32(out, 0, 20);
  put32(out, 16, 1);
  for (const auto& p : paths) out += utf16Bytes(p);
  out.append(2, '\0');
  return out;
}

Result<std::vector<std::string>> dropFilesPaths(std::string_view block) {
  if (block.size() > kReadLimit) return Fail(Error("vesk: dropped file list too large"));
  if (block.size() < 20) return Fail(Error("vesk: dropped file list too short"));
  const uint64_t start = get32(block, 0);
  const bool wide = get32(block, 16) != 0;
  // The offset comes from the other program, so it must lie past the header and within the block
  // before substr uses it. An offset equal to the block size is accepted and gives an empty list.
  if (start < 20 || start > block.size()) return Fail(Error("vesk: dropped file list damaged"));
  std::vector<std::string> paths;
  std::string_view rest = block.substr(static_cast<size_t>(start));
  if (wide) {
    const std::u16string units = unitsOf(rest);
    size_t i = 0;
    // An empty entry marks the end of the list, so anything after two NUL units in a row is
    // ignored.
    while (i < units.size() && units[i] != 0) {
      size_t end = i;
      while (end < units.size() && units[end] != 0) ++end;
      // A last path without its NUL is cut off, not read past the block.
      if (end == units.size()) break;
      paths.push_back(fromUnits(std::u16string_view(units).substr(i, end - i)));
      i = end + 1;
    }
  } else {
    // Narrow paths are in the system's code page; bytes above ASCII are kept as Latin-1.
    size_t i = 0;
    while (i < rest.size() && rest[i] != '\0') {
      size_t end = rest.find('\0', i);
      if (end == std::string_view::npos) break;
      std::string p;
      for (size_t k = i; k < end; ++k) AppendUTF8(p, static_cast<uint8_t>(rest[k]));
      paths.push_back(std::move(p));
      i = end + 1;
    }
  }
  std::erase_if(paths, [](const std::string& p) { return p.empty(); });
  return paths;
}

std::string htmlData(std::string_view html) {
  const auto n = static_cast<int64_t>(html.size());
  // Measuring a header of zeros resolves the circularity that the offsets count the header's own
  // bytes. For a 5-byte |html| the header is 105, StartFragment 105 + 32 = 137, EndFragment 142
  // and EndHTML 174.
  const auto header = static_cast<int64_t>(htmlHeader(0, 0, 0, 0).size());
  const auto frag = static_cast<int64_t>(kFragmentStart.size());
  std::string out = htmlHeader(header, header + n + 2 * frag, header + frag, header + n + frag);
  out.reserve(static_cast<size_t>(header + n + 2 * frag + 1));
  out += kFragmentStart;
  out += html;
  out += kFragmentEnd;
  // The terminating NUL lies beyond EndHTML and is not counted by any offset.
  out.push_back('\0');
  return out;
}

int64_t htmlOffset(std::string_view doc, std::string_view key) {
  // Takes the first match. The header stands before the markup, so text in the page that looks
  // like a field does not override a field the header has.
  const size_t at = doc.find(key);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = doc.substr(at + key.size());
  const size_t eol = rest.find_first_of("\r\n");
  // A field without a line end counts as absent, since its number might be cut off.
  if (eol == std::string_view::npos) return -1;
  rest = rest.substr(0, eol);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  // The number must fill the rest of the line: "12x", an empty value and one that overflows 64
  // bits all give -1. A negative number parses, and htmlFragment refuses it together with the
  // absent case.
  if (ec != std::errc() || end != rest.data() + rest.size() || rest.empty()) return -1;
  return v;
}

std::optional<std::string> htmlFragment(std::string_view doc) {
  const int64_t start = htmlOffset(doc, "StartFragment:");
  const int64_t end = htmlOffset(doc, "EndFragment:");
  // The order of the tests matters: once start is known not to be negative and end not to be below
  // it, the cast of end is safe to compare. Equal offsets give an empty fragment, which differs
  // from having none.
  if (start < 0 || end < start || static_cast<uint64_t>(end) > doc.size()) return std::nullopt;
  return std::string(doc.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// Row steps: the per-pixel ones are lambdas, so that they are inlined.
std::string imageToDIB(const rgbaImage& img) {
  return encodeDIB(img, 40, flattenRow);
}
std::string imageToDIBV5(const rgbaImage& img) {
  return encodeDIB(img, 124, perPixel([](uint32_t v) { return swapRB(v); }));
}

std::optional<rgbaImage> dibToImage(std::string_view dib) {
  if (dib.size() < 40) return std::nullopt;
  // The header's own size field also tells where the pixels or masks begin; it is checked against
  // the data below before anything past byte 40 is read.
  const uint64_t size = get32(dib, 0);
  const auto width = static_cast<int64_t>(static_cast<int32_t>(get32(dib, 4)));
  const auto height = static_cast<int64_t>(static_cast<int32_t>(get32(dib, 8)));
  const uint16_t bits = get16(dib, 14);
  const uint32_t compression = get32(dib, 16);
  if (width <= 0 || height == 0 || (bits != 24 && bits != 32) ||
      (compression != kBIRGB && compression != kBIBitfields) || size < 40 || dib.size() < size)
    return std::nullopt;
  // A 40-byte header with bitfields is followed by three 4-byte masks, which moves the pixels to
  // 52. Larger headers already contain the masks.
  const uint64_t start = size == 40 && compression == kBIBitfields ? 52 : size;
  // Alpha counts only when the header is long enough to hold an alpha mask and the four masks
  // describe BGRA. The size test comes first because it makes the reads up to byte 55 valid.
  const bool alpha = bits == 32 && size >= 56 && compression == kBIBitfields && get32(dib, 40) == 0x00FF0000 &&
                     get32(dib, 44) == 0x0000FF00 && get32(dib, 48) == 0x000000FF && get32(dib, 52) == 0xFF000000;
  // A negative height means rows are stored top to bottom. Negating in 64 bits keeps the smallest
  // 32-bit value from overflowing.
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  // Bounds the decoded size by division, so that no product can overflow: at width 4096 a row
  // takes 16384 bytes and at most 4096 rows pass.
  if (width > kMaxDIBWidth || kReadLimit / (static_cast<uint64_t>(width) * 4) < rows) return std::nullopt;
  // Stored rows are padded to a multiple of 4 bytes. Five 24-bit pixels are 120 bits, which gives
  // 16 bytes: 15 of data and one of padding.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // The row loops read through raw pointers without further checks, so this test has to cover the
  // last row in full, and it comes before the allocation.
  if (dib.size() < start + rows * stride) return std::nullopt;
  rgbaImage img;
  img.width = width;
  img.height = static_cast<int64_t>(rows);
  // Every byte is written below; zero-filling first would cost a third of the read.
  overwrite(img.pix, static_cast<size_t>(width) * rows * 4, [](char*, size_t n) { return n; });
  const auto* src = reinterpret_cast<const uint8_t*>(dib.data()) + start;
  auto* dst = reinterpret_cast<uint8_t*>(img.pix.data());
  std::atomic<uint32_t> seenAll{0};
  forRows(rows, static_cast<uint64_t>(width) * rows,
          [src, dst, rows, stride, width, height, bits, alpha, &seenAll](uint64_t first, uint64_t end) {
            uint32_t seen = 0;
            for (uint64_t y = first; y < end; ++y) {
              const uint8_t* row = src + (height < 0 ? y : rows - 1 - y) * stride;
              uint8_t* out = dst + y * static_cast<uint64_t>(width) * 4;
              if (bits == 32) {
                // Whole words: the compiler turns this into vector shuffles.
                const uint32_t fill = alpha ? 0u : 0xFF000000u;
                for (int64_t x = 0; x < width; ++x) {
                  uint32_t v;
                  std::memcpy(&v, row + 4 * x, 4);
                  // Gathers the alpha bits of all pixels in the slice. A local variable avoids an
                  // atomic operation per pixel; the slice merges it once at the end.
                  seen |= v;
                  v = swapRB(v) | fill;
                  std::memcpy(out + 4 * x, &v, 4);
                }
              } else {
                for (int64_t x = 0; x < width; ++x) {
                  const uint8_t* p = row + x * 3;
                  out[4 * x] = p[2];
                  out[4 * x + 1] = p[1];
                  out[4 * x + 2] = p[0];
                  out[4 * x + 3] = 255;
                }
              }
            }
            seenAll.fetch_or(seen, std::memory_order_relaxed);
          });
  // An alpha channel that is zero in every pixel is taken as unused, and the image is made opaque
  // instead of invisible. One nonzero alpha value is enough to keep the channel as it is.
  const bool any_alpha = alpha && (seenAll.load() >> 24) != 0;
  if (alpha && !any_alpha) {
    for (size_t i = 3; i < img.pix.size(); i += 4) img.pix[i] = static_cast<char>(0xFF);
  }
  return img;
}

std::string oleFormat(formatRegistry& reg, uint32_t id) {
  switch (id) {
    case kCFUnicodeText:
      return "text/plain";
    case kCFHDrop:
      return std::string(kFileListType);
    case kCFDIB:
    case kCFDIBV5:
      return "image/png";
    default:
      break;
  }
  if (id == reg.Register(kHTMLFormat)) return "text/html";
  if (id == reg.Register(kPNGFormat)) return "image/png";
  const std::string name = reg.Name(id);
  if (name == "Rich Text Format") return "text/rtf";
  if (name == kURLFormat) return "text/uri-list";
  // A registered name without a mapping is returned unchanged, so formats that buildOffer
  // registered under their MIME type map back to it.
  return name;
}

Result<std::shared_ptr<const rgbaImage>> decodedPNG::image() {
  // Only a weak reference is kept, so the pixels are freed when the last caller lets go, and the
  // next call reads and decodes again. Failures are not remembered either.
  if (auto live = last_.lock()) return live;
  auto bytes = read_();
  if (!bytes) return std::unexpected(bytes.error());
  auto img = decode_(*bytes);
  if (!img) return std::unexpected(img.error());
  auto shared = std::make_shared<const rgbaImage>(std::move(*img));
  last_ = shared;
  return shared;
}

void nativeOffer::add(uint16_t id, formatProvider p) {
  // Id 0 is a failed registration; skipping it leaves that one format out and keeps the rest of
  // the offer.
  if (id == 0) return;
  if (std::find(formats.begin(), formats.end(), id) == formats.end()) formats.push_back(id);
  providers[id] = std::move(p);
}

nativeOffer buildOffer(formatRegistry& reg, const offerSource& src, const offerOptions& opts, pngDecoder decode) {
  nativeOffer offer;
  auto id = [&reg](std::string_view name) { return static_cast<uint16_t>(reg.Register(name)); };
  // The providers hold copies of the callbacks and MIME names, so the offer does not refer back to
  // |src| after this returns.
  auto read = src.read;
  for (const std::string& mime : src.formats) {
    offer.add(id(mime), [read, mime] { return read(mime); });
    if (opts.clipboard) {
      offer.add(id(std::string(kLengthPrefix) + mime), [read, mime]() -> Result<std::string> {
        auto bytes = read(mime);
        if (!bytes) return std::unexpected(bytes.error());
        return u64le(bytes->size());
      });
    }
    if (mime == "image/png") {
      offer.add(id(kPNGFormat), [read] { return read("image/png"); });
      if (opts.clipboard) {
        // One decoder object is shared by the three bitmap providers below. The provider for
        // kCFBitmap returns the same bytes as the one for kCFDIB.
        auto png = std::make_shared<decodedPNG>([read] { return read("image/png"); }, decode);
        auto as = [png](bool v5) -> formatProvider {
          return [png, v5]() -> Result<std::string> {
            auto img = png->image();
            if (!img) return std::unexpected(img.error());
            return v5 ? imageToDIBV5(**img) : imageToDIB(**img);
          };
        };
        offer.add(kCFDIBV5, as(true));
        offer.add(kCFDIB, as(false));
        offer.add(kCFBitmap, as(false));
      }
    } else if (mime == "text/html") {
      offer.add(id(kHTMLFormat), [read]() -> Result<std::string> {
        auto html = read("text/html");
        if (!html) return std::unexpected(html.error());
        return htmlData(*html);
      });
    } else if (mime == "text/plain") {
      offer.add(kCFUnicodeText, [read]() -> Result<std::string> {
        auto text = read("text/plain");
        if (!text) return std::unexpected(text.error());
        return utf16Bytes(crlfText(*text));
      });
    } else if (mime == "text/uri-list") {
      auto urls = src.urls;
      offer.add(id(kURLFormat), [urls]() -> Result<std::string> {
        if (!urls) return std::unexpected(unavailable());
        auto list = urls();
        // This format carries one address, so the first of the list is used. A failed read and an
        // empty list give the same error, whereas the file list below passes its own error on.
        if (!list || list->empty()) return std::unexpected(unavailable());
        return utf16Bytes(list->front());
      });
    } else if (mime == kFileListType) {
      auto files = src.files;
      offer.add(kCFHDrop, [files]() -> Result<std::string> {
        if (!files) return std::unexpected(unavailable());
        auto list = files();
        if (!list) return std::unexpected(list.error());
        return dropFiles(*list);
      });
    }
  }
  if (!opts.session.empty()) {
    std::string token = opts.session;
    offer.add(id(kDragSession), [token]() -> Result<std::string> { return token; });
  }
  if (opts.concealed) {
    offer.add(id(kExcludeHistory), []() -> Result<std::string> {
      std::string one(4, '\0');
      one[0] = 1;
      return one;
    });
  }
  return offer;
}

Result<std::string> nativeToMime(formatRegistry& reg, uint32_t id, std::string_view bytes,
                                 const std::function<Result<std::string>(const rgbaImage&)>& to_png) {
  if (id == kCFDIB || id == kCFDIBV5) {
    // The header inside the data decides how it is decoded, so both DIB formats take the same
    // path.
    auto img = dibToImage(bytes);
    if (!img) return Fail(Error("vesk: cannot convert bitmap"));
    return to_png(*img);
  }
  if (id == kCFUnicodeText) return unicodeTextFrom(bytes);
  if (id == reg.Register(kURLFormat)) return oleText(bytes);
  if (id == reg.Register(kHTMLFormat)) {
    auto frag = htmlFragment(bytes);
    if (!frag) return Fail(Error("vesk: invalid HTML Format data"));
    return *frag;
  }
  // Other formats, PNG and those named by a MIME type among them, pass through unchanged.
  return std::string(bytes);
}

}  // namespace vesk::windows
