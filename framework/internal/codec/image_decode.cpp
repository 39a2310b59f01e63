// The whole-image decoders: libpng, libjpeg, giflib and libwebp, each wrapped
// here once, and chosen by the data's signature.
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

// After <cstdio>: the libjpeg headers use FILE without including it.
#include <jpeglib.h>
#include <jerror.h>

#include "framework/internal/codec/codec.h"

namespace vesk::codec {
namespace {

using scene::Picture;

std::shared_ptr<Picture> newPicture(Picture::Format f, int64_t w, int64_t h) {
  auto p = std::make_shared<Picture>();
  p->format = f;
  p->max_x = w;
  p->max_y = h;
  p->stride = w * scene::BytesPerPixel(f);
  p->pix.assign(static_cast<size_t>(p->stride * h), 0);
  return p;
}

// Header sizes are checked before any pixel buffer exists, so a tiny file that
// declares a huge image cannot make the decoder ask for gigabytes.
Status checkSize(const char* codec, int64_t w, int64_t h, int64_t bpp) {
  if (w <= 0 || h <= 0) return Failf("{}: invalid dimensions {}×{}", codec, w, h);
  const int64_t per = std::max<int64_t>(bpp, 4);
  if (w > kMaxDecodedBytes / per / h) return Failf("{}: image of {}×{} too large", codec, w, h);
  return Ok();
}

// ---- PNG ----

struct pngRead {
  std::span<const uint8_t> data;
  size_t at = 0;
  std::string error;
  // The first complaint about the image data that libpng only warns about.
  std::string damage;
};

void pngError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<pngRead*>(png_get_error_ptr(png));
  r->error = msg;
  png_longjmp(png, 1);
}

// Damage to the image data that libpng reaches only after the last row (a
// wrong checksum, a broken block after the rows) comes as a warning about the
// IDAT chunk; the file is damaged all the same and must fail, as it does on
// the streaming path. Surplus data after whole rows leaves the picture intact,
// and many writers leave some: it still decodes here. Other warnings are about
// ancillary chunks that libpng drops.
void pngWarning(png_structp png, png_const_charp msg) {
  auto* r = static_cast<pngRead*>(png_get_error_ptr(png));
  if (!r->damage.empty() || std::strncmp(msg, "IDAT: ", 6) != 0) return;
  const char* what = msg + 6;
  if (std::strcmp(what, "Extra compressed data") == 0 || std::strcmp(what, "Too much image data") == 0) return;
  r->damage = msg;
}

void pngReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<pngRead*>(png_get_io_ptr(png));
  if (n > r->data.size() - r->at) png_error(png, "unexpected EOF");
  std::memcpy(out, r->data.data() + r->at, n);
  r->at += n;
}

// The length field of the chunk at |p|.
uint64_t chunkLength(const uint8_t* p) {
  return (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
}

// Whether every chunk up to IEND ends inside |data|. A file that fails this
// cannot decode anyway; libpng would learn it only after allocating the chunk.
bool chunksFit(std::span<const uint8_t> data) {
  size_t at = 8;
  while (at + 8 <= data.size()) {
    const uint8_t* p = data.data() + at;
    const uint64_t len = chunkLength(p);
    if (len + 12 > data.size() - at) return false;
    if (std::memcmp(p + 4, "IEND", 4) == 0) return true;
    at += static_cast<size_t>(len) + 12;
  }
  return false;
}

void appendChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
  const size_t t = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + t, static_cast<uInt>(4 + data.size())));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
}

// Whether the stored CRC of the chunk at |at| (which fits in |data|) matches
// its type and data.
bool chunkIntact(std::span<const uint8_t> data, size_t at, size_t len) {
  const uint8_t* p = data.data() + at;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, p + 4, static_cast<uInt>(4 + len)));
  const uint8_t* q = p + 8 + len;
  return crc == ((uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3]);
}

// A palette file whose tRNS holds more alphas than its PLTE holds entries:
// libpng drops the whole tRNS and every pixel comes out opaque, though the
// alphas belong to the first entries and an entry past the palette is black.
// The file is read instead with its PLTE padded with black up to the tRNS (and
// a tRNS longer than the bit depth can index cut to that). Null when no such
// chunks are found before the image data, or when either is damaged: the new
// chunks get fresh CRCs, and libpng must still see the damage in the file.
std::optional<std::vector<uint8_t>> paddedPalette(std::span<const uint8_t> data) {
  if (data.size() < 33 || data[25] != PNG_COLOR_TYPE_PALETTE) return std::nullopt;
  const int depth = data[24];
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return std::nullopt;
  const size_t most = size_t{1} << depth;
  size_t at = 8, plteAt = 0, plteLen = 0;
  bool sawPLTE = false;
  while (at + 12 <= data.size()) {
    const uint8_t* p = data.data() + at;
    const uint64_t len = chunkLength(p);
    if (len + 12 > data.size() - at) return std::nullopt;
    if (std::memcmp(p + 4, "IDAT", 4) == 0 || std::memcmp(p + 4, "IEND", 4) == 0) return std::nullopt;
    if (std::memcmp(p + 4, "PLTE", 4) == 0) {
      if (sawPLTE) return std::nullopt;
      sawPLTE = true;
      plteAt = at;
      plteLen = static_cast<size_t>(len);
    } else if (std::memcmp(p + 4, "tRNS", 4) == 0) {
      const size_t entries = plteLen / 3;
      if (!sawPLTE || plteLen == 0 || plteLen % 3 != 0 || entries > most || len > 256 || len <= entries) {
        return std::nullopt;
      }
      if (!chunkIntact(data, plteAt, plteLen) || !chunkIntact(data, at, static_cast<size_t>(len))) {
        return std::nullopt;
      }
      const size_t keep = std::min<size_t>(static_cast<size_t>(len), most);
      std::vector<uint8_t> plte(data.begin() + static_cast<long>(plteAt + 8),
                                data.begin() + static_cast<long>(plteAt + 8 + plteLen));
      plte.resize(3 * keep, 0);
      std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<long>(plteAt));
      appendChunk(out, "PLTE", plte);
      out.insert(out.end(), data.begin() + static_cast<long>(plteAt + 12 + plteLen),
                 data.begin() + static_cast<long>(at));
      appendChunk(out, "tRNS", data.subspan(at + 8, keep));
      out.insert(out.end(), data.begin() + static_cast<long>(at + 12 + len), data.end());
      return out;
    }
    at += static_cast<size_t>(len) + 12;
  }
  return std::nullopt;
}

// Everything that must survive a longjmp lives on the heap, set up before it.
struct pngJob {
  pngRead io;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::shared_ptr<Picture> out;
  std::vector<png_bytep> rows;
  ~pngJob() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Kept out of line so no C++ object lives in the frame that longjmp returns to.
bool pngRun(pngJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &job->io, pngReadData);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), color = png_get_color_type(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Expand palettes, low gray depths and tRNS, keep 16-bit samples, leave gamma
  // alone: the straight samples are premultiplied later with exact integers.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  const bool gray_only = color == PNG_COLOR_TYPE_GRAY && !trns;
  if (!gray_only) {
    if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const bool wide = png_get_bit_depth(png, info) == 16;
  Picture::Format f = gray_only ? (wide ? Picture::Format::kGray16 : Picture::Format::kGray)
                                : (wide ? Picture::Format::kRGBA16Straight : Picture::Format::kRGBAStraight);
  if (!checkSize("png", w, h, scene::BytesPerPixel(f))) {
    job->io.error = fmt::format("png: image of {}×{} too large", w, h);
    return false;
  }
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w * scene::BytesPerPixel(f))) {
    job->io.error = "png: unexpected row layout";
    return false;
  }
  job->out = newPicture(f, w, h);
  job->rows.resize(h);
  for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->out->pix.data() + y * job->out->stride;
  png_read_image(png, job->rows.data());
  png_read_end(png, nullptr);
  if (!job->io.damage.empty()) {
    job->io.error = job->io.damage;
    return false;
  }
  return true;
}

Result<std::shared_ptr<Picture>> decodePNG(std::span<const uint8_t> data) {
  // libpng allocates an ancillary chunk's buffer at the size the chunk claims,
  // before reading its bytes: the claims are checked against the file first, so
  // a hundred bytes cannot ask for a gigabyte. The bounds on an inflated chunk
  // and on the chunks kept are set below rather than left to how libpng was built.
  // Its default cap of a million pixels a side is lifted: the picture's bytes are
  // capped after the header, as for every format, and the streaming path takes
  // such a banner too.
  const std::optional<std::vector<uint8_t>> padded = paddedPalette(data);
  if (padded) data = *padded;
  if (!chunksFit(data)) return Fail(Error("png: unexpected EOF"));
  auto job = std::make_unique<pngJob>();
  job->io.data = data;
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->io, pngError, pngWarning);
  if (job->png == nullptr) return Fail(Error("png: out of memory"));
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return Fail(Error("png: out of memory"));
  png_set_chunk_malloc_max(job->png, 8000000);
  png_set_chunk_cache_max(job->png, 1000);
  png_set_user_limits(job->png, 0x7fffffff, 0x7fffffff);
  if (!pngRun(job.get())) {
    std::string e = job->io.error;
    if (e.rfind("png: ", 0) != 0) e = "png: " + e;
    return Fail(Error(e));
  }
  return std::move(job->out);
}

// ---- JPEG ----

// Everything that must survive a longjmp lives on the heap, set up before it.
struct jpegJob {
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  std::string error;
  std::shared_ptr<Picture> out;
  // Does nothing to a struct that was never created, whose memory manager is null.
  ~jpegJob() { jpeg_destroy_decompress(&info); }
};

[[noreturn]] void jpegError(j_common_ptr c) {
  auto* job = static_cast<jpegJob*>(c->client_data);
  char msg[JMSG_LENGTH_MAX];
  (*c->err->format_message)(c, msg);
  job->error = msg;
  std::longjmp(job->jump, 1);
}

// Some writers leave a few bytes before a marker, after a scan or between
// header segments, put a revision number of their own in the JFIF header, a
// colour transform code of no known meaning in the Adobe one (read as the
// usual luma and chroma), or zeros in the scan parameters that a sequential
// file does not use; the picture is whole and the decoder reads past them.
// Any other warning fails the picture: a download cut off mid-scan or damaged
// image data ends in one, and the picture would come out partly grey.
void jpegMessage(j_common_ptr c, int level) {
  if (level >= 0) return;
  switch (c->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_NOT_SEQUENTIAL:
      return;
    default:
      jpegError(c);
  }
}

// A progressive file may hold any number of scans, each a pass over the whole
// picture: a small file could keep the decoder busy for minutes.
void jpegProgress(j_common_ptr c) {
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= 500) return;
  auto* job = static_cast<jpegJob*>(c->client_data);
  job->error = "more than 500 scans";
  std::longjmp(job->jump, 1);
}

// Kept out of line so no C++ object lives in the frame that longjmp returns to.
bool jpegRun(jpegJob* job, std::span<const uint8_t> data) {
  j_decompress_ptr info = &job->info;
  info->err = jpeg_std_error(&job->err);
  job->err.error_exit = jpegError;
  job->err.emit_message = jpegMessage;
  info->client_data = job;
  if (setjmp(job->jump)) return false;
  // Keeps err and client_data.
  jpeg_create_decompress(info);
  job->progress.progress_monitor = jpegProgress;
  info->progress = &job->progress;
  jpeg_mem_src(info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(info, TRUE);
  Picture::Format f = Picture::Format::kRGBAPremul;
  info->out_color_space = JCS_EXT_RGBA;
  if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
    f = Picture::Format::kCMYK;
    info->out_color_space = JCS_CMYK;
  } else if (info->jpeg_color_space == JCS_GRAYSCALE) {
    f = Picture::Format::kGray;
    info->out_color_space = JCS_GRAYSCALE;
  }
  const int64_t w = info->image_width, h = info->image_height;
  if (!checkSize("jpeg", w, h, scene::BytesPerPixel(f))) {
    job->error = fmt::format("image of {}×{} too large", w, h);
    return false;
  }
  jpeg_start_decompress(info);
  if (info->output_width != info->image_width || info->output_height != info->image_height) {
    job->error = "unexpected output size";
    return false;
  }
  job->out = newPicture(f, w, h);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = job->out->pix.data() + static_cast<size_t>(info->output_scanline) * job->out->stride;
    if (jpeg_read_scanlines(info, &row, 1) != 1) {
      job->error = "no scanline read";
      return false;
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

Result<std::shared_ptr<Picture>> decodeJPEG(std::span<const uint8_t> data) {
  auto job = std::make_unique<jpegJob>();
  if (!jpegRun(job.get(), data)) return Fail(Error("jpeg: " + job->error));
  auto p = std::move(job->out);
  if (p->format == Picture::Format::kCMYK) {
    // CMYK JPEGs store ink inverted, as Adobe's writers do and every other
    // follows: 255 is no ink.
    for (uint8_t& v : p->pix) v = static_cast<uint8_t>(255 - v);
  }
  return p;
}

// ---- GIF ----

struct gifRead {
  std::span<const uint8_t> data;
  size_t at = 0;
};

int gifInput(GifFileType* g, GifByteType* out, int n) {
  auto* r = static_cast<gifRead*>(g->UserData);
  const size_t take = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), r->data.size() - r->at);
  std::memcpy(out, r->data.data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

struct gifFile {
  GifFileType* g = nullptr;
  ~gifFile() {
    if (g) DGifCloseFile(g, nullptr);
  }
};

Error gifError(int code) {
  const char* s = GifErrorString(code);
  return Error(std::string("gif: ") + (s ? s : "decode error"));
}

// Reads records up to the first image only: a long animation is never read
// into memory.
Result<std::shared_ptr<Picture>> decodeGIF(std::span<const uint8_t> data) {
  gifRead io{data, 0};
  int err = 0;
  gifFile f;
  f.g = DGifOpen(&io, gifInput, &err);
  if (!f.g) return Fail(gifError(err));
  GifFileType* g = f.g;
  int transparent = -1;
  for (;;) {
    GifRecordType rec;
    if (DGifGetRecordType(g, &rec) == GIF_ERROR) return Fail(gifError(g->Error));
    if (rec == TERMINATE_RECORD_TYPE) return Fail(Error("gif: no image"));
    if (rec == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return Fail(gifError(g->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return Fail(gifError(g->Error));
      }
      continue;
    }
    if (rec != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return Fail(gifError(g->Error));
    const int w = g->Image.Width, h = g->Image.Height;
    RETURN_IF_ERROR(checkSize("gif", w, h, 4));
    const ColorMapObject* map = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
    if (map == nullptr) return Fail(Error("gif: no color table"));
    auto p = newPicture(Picture::Format::kRGBAStraight, w, h);
    p->min_x = g->Image.Left;
    p->min_y = g->Image.Top;
    p->max_x = p->min_x + w;
    p->max_y = p->min_y + h;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    auto put = [&](int y) -> Status {
      if (DGifGetLine(g, line.data(), w) == GIF_ERROR) return Fail(gifError(g->Error));
      uint8_t* o = p->pix.data() + static_cast<size_t>(y) * p->stride;
      for (int x = 0; x < w; x++, o += 4) {
        const int i = line[x];
        if (i == transparent) continue;
        if (i >= map->ColorCount) return Fail(Error("gif: invalid pixel value"));
        o[0] = map->Colors[i].Red;
        o[1] = map->Colors[i].Green;
        o[2] = map->Colors[i].Blue;
        o[3] = 255;
      }
      return Ok();
    };
    if (g->Image.Interlace) {
      constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; pass++) {
        for (int y = kStart[pass]; y < h; y += kStep[pass]) RETURN_IF_ERROR(put(y));
      }
    } else {
      for (int y = 0; y < h; y++) RETURN_IF_ERROR(put(y));
    }
    return p;
  }
}

// ---- WebP ----

Result<std::shared_ptr<Picture>> decodeWebP(std::span<const uint8_t> data) {
  int w = 0, h = 0;
  if (!WebPGetInfo(data.data(), data.size(), &w, &h)) return Fail(Error("webp: invalid format"));
  RETURN_IF_ERROR(checkSize("webp", w, h, 4));
  auto p = newPicture(Picture::Format::kRGBAStraight, w, h);
  if (!WebPDecodeRGBAInto(data.data(), data.size(), p->pix.data(), p->pix.size(), static_cast<int>(p->stride))) {
    return Fail(Error("webp: invalid format"));
  }
  return p;
}

bool startsWith(std::span<const uint8_t> d, size_t at, const char* s) {
  const size_t n = std::strlen(s);
  return d.size() >= at + n && std::memcmp(d.data() + at, s, n) == 0;
}

}  // namespace

Result<std::shared_ptr<Picture>> decodeImage(std::span<const uint8_t> data) {
  if (startsWith(data, 0, "\x89PNG\r\n\x1a\n")) return decodePNG(data);
  if (startsWith(data, 0, "\xff\xd8\xff")) return decodeJPEG(data);
  if (startsWith(data, 0, "GIF87a") || startsWith(data, 0, "GIF89a")) return decodeGIF(data);
  if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "WEBP")) return decodeWebP(data);
  if (startsWith(data, 0, "BM")) return decodeBMP(data);
  return Fail(Error("image: unknown format"));
}

}  // namespace vesk::codec
