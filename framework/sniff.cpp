// Signature tables in the order the identification rules try them: markup
// (after leading white space), then byte signatures of documents, images,
// audio and video, fonts and archives, and at last text against binary data.
#include "framework/sniff.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vesk {
namespace {

bool IsWhiteSpace(uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
bool IsTagEnd(uint8_t c) { return c == 0x20 || c == 0x3E; }

uint8_t At(std::string_view d, size_t i) { return static_cast<uint8_t>(d[i]); }

// A markup signature: matched without regard to ASCII case, after leading
// white space, and followed by a byte that ends a tag.
struct markup {
  std::string_view open;
  std::string_view type;
  bool needs_tag_end = true;
  bool exact_case = false;
};

constexpr std::array<markup, 18> kMarkup{{
    {"<!DOCTYPE HTML", "text/html; charset=utf-8"},
    {"<HTML", "text/html; charset=utf-8"},
    {"<HEAD", "text/html; charset=utf-8"},
    {"<SCRIPT", "text/html; charset=utf-8"},
    {"<IFRAME", "text/html; charset=utf-8"},
    {"<H1", "text/html; charset=utf-8"},
    {"<DIV", "text/html; charset=utf-8"},
    {"<FONT", "text/html; charset=utf-8"},
    {"<TABLE", "text/html; charset=utf-8"},
    {"<A", "text/html; charset=utf-8"},
    {"<STYLE", "text/html; charset=utf-8"},
    {"<TITLE", "text/html; charset=utf-8"},
    {"<B", "text/html; charset=utf-8"},
    {"<BODY", "text/html; charset=utf-8"},
    {"<BR", "text/html; charset=utf-8"},
    {"<P", "text/html; charset=utf-8"},
    {"<!--", "text/html; charset=utf-8"},
    {"<?xml", "text/xml; charset=utf-8", false, true},
}};

std::string_view MatchMarkup(std::string_view d) {
  size_t i = 0;
  while (i < d.size() && IsWhiteSpace(At(d, i))) ++i;
  std::string_view rest = d.substr(i);
  for (const markup& m : kMarkup) {
    if (rest.size() < m.open.size() + (m.needs_tag_end ? 1 : 0)) continue;
    bool same = true;
    for (size_t k = 0; k < m.open.size() && same; ++k) {
      uint8_t c = At(rest, k);
      if (!m.exact_case && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      same = c == static_cast<uint8_t>(m.open[k]);
    }
    if (!same) continue;
    if (m.needs_tag_end && !IsTagEnd(At(rest, m.open.size()))) continue;
    return m.type;
  }
  return {};
}

// A byte signature: |mask| (0xFF where empty) applied to the data, compared
// with |pattern| from the first byte.
struct signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

const std::array<signature, 29>& Signatures() {
  static const std::array<signature, 29> table{{
      {"%PDF-"sv, {}, "application/pdf"sv},
      {"%!PS-Adobe-"sv, {}, "application/postscript"sv},
      {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
      {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
      {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
      {"\x00\x00\x01\x00"sv, {}, "image/x-icon"sv},
      {"\x00\x00\x02\x00"sv, {}, "image/x-icon"sv},
      {"BM"sv, {}, "image/bmp"sv},
      {"GIF87a"sv, {}, "image/gif"sv},
      {"GIF89a"sv, {}, "image/gif"sv},
      {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
      {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"sv},
      {"\xFF\xD8\xFF"sv, {}, "image/jpeg"sv},
      {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
      {"ID3"sv, {}, "audio/mpeg"sv},
      {"OggS\x00"sv, {}, "application/ogg"sv},
      {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"sv},
      {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
      {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
      {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x4C\x50"sv,
       "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
       "application/vnd.ms-fontobject"sv},
      {"\x00\x01\x00\x00"sv, {}, "font/ttf"sv},
      {"OTTO"sv, {}, "font/otf"sv},
      {"ttcf"sv, {}, "font/collection"sv},
      {"wOFF"sv, {}, "font/woff"sv},
      {"wOF2"sv, {}, "font/woff2"sv},
      {"\x1F\x8B\x08"sv, {}, "application/x-gzip"sv},
      {"PK\x03\x04"sv, {}, "application/zip"sv},
      {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"sv},
      {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"sv},
  }};
  return table;
}

bool Matches(std::string_view d, const signature& s) {
  if (d.size() < s.pattern.size()) return false;
  for (size_t i = 0; i < s.pattern.size(); ++i) {
    uint8_t mask = s.mask.empty() ? 0xFF : static_cast<uint8_t>(s.mask[i]);
    if ((At(d, i) & mask) != static_cast<uint8_t>(s.pattern[i])) return false;
  }
  return true;
}

uint32_t BigEndian32(std::string_view d, size_t at) {
  return (uint32_t{At(d, at)} << 24) | (uint32_t{At(d, at + 1)} << 16) | (uint32_t{At(d, at + 2)} << 8) |
         uint32_t{At(d, at + 3)};
}

// An ISO base media file whose first box is "ftyp" naming an mp4 brand.
bool IsMP4(std::string_view d) {
  if (d.size() < 12) return false;
  uint32_t box = BigEndian32(d, 0);
  if (box > d.size() || box % 4 != 0 || box < 12) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  if (d.substr(8, 3) == "mp4") return true;
  for (size_t at = 16; at + 3 <= box; at += 4) {
    if (d.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// The length of the variable-size integer of an EBML element id or size.
size_t VintLength(std::string_view d, size_t at) {
  uint8_t mask = 0x80;
  size_t n = 1;
  uint8_t c = At(d, at);
  while (n < 8 && (c & mask) == 0) {
    mask >>= 1;
    ++n;
  }
  return n;
}

// An EBML document whose DocType element says "webm".
bool IsWebM(std::string_view d) {
  if (d.size() < 4 || d.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  size_t at = 4;
  while (at + 2 < d.size() && at < 38) {
    if (At(d, at) == 0x42 && At(d, at + 1) == 0x82) {
      at += 2;
      if (at >= d.size()) return false;
      at += VintLength(d, at);
      if (at + 4 > d.size()) return false;
      return d.substr(at, 4) == "webm";
    }
    ++at;
  }
  return false;
}

// An MPEG audio Layer III frame header at |at|: the 11-bit frame sync, a known
// version, layer III, a bit rate and a sample rate that are not reserved.
bool IsMP3Header(std::string_view d, size_t at) {
  if (at > d.size() || d.size() - at < 4) return false;
  uint8_t b1 = At(d, at + 1), b2 = At(d, at + 2);
  if (At(d, at) != 0xFF || (b1 & 0xE0) != 0xE0) return false;
  if (((b1 >> 3) & 0x03) == 1) return false;  // Reserved version.
  if (((b1 >> 1) & 0x03) != 1) return false;  // Layer III only.
  if ((b2 >> 4) == 15) return false;
  if (((b2 >> 2) & 0x03) == 3) return false;
  return true;
}

// The length of the Layer III frame whose header is at |at| (IsMP3Header
// holds); 0 for a free-format frame, whose length the header does not give.
size_t MP3FrameSize(std::string_view d, size_t at) {
  static constexpr uint32_t kMPEG1Rates[15] = {0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                               112000, 128000, 160000, 192000, 224000, 256000, 320000};
  static constexpr uint32_t kMPEG2Rates[15] = {0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                               64000, 80000, 96000, 112000, 128000, 144000, 160000};
  static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
  uint8_t b1 = At(d, at + 1), b2 = At(d, at + 2);
  unsigned version = (b1 >> 3) & 0x03;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5.
  bool mpeg1 = version == 3;
  unsigned index = b2 >> 4;
  uint32_t bitrate = mpeg1 ? kMPEG1Rates[index] : kMPEG2Rates[index];
  // MPEG-2 halves the sample rates, MPEG-2.5 quarters them.
  unsigned shift = mpeg1 ? 0 : version == 2 ? 1 : 2;
  uint32_t rate = kSampleRates[(b2 >> 2) & 0x03] >> shift;
  size_t size = (mpeg1 ? 144u : 72u) * bitrate / rate;
  if (size != 0 && (b2 & 0x02) != 0) ++size;
  return size;
}

// MP3 without an ID3 tag: a frame header whose frame is followed by the
// header of the next frame, all within the sniffed bytes.
bool IsMP3(std::string_view d) {
  if (!IsMP3Header(d, 0)) return false;
  size_t size = MP3FrameSize(d, 0);
  if (size < 4 || size > d.size()) return false;
  return IsMP3Header(d, size);
}

bool IsBinaryByte(uint8_t c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniffContentType(std::string_view data) {
  std::string_view d = data.substr(0, std::min(data.size(), kSniffLength));
  if (d.empty()) return "text/plain; charset=utf-8";
  if (std::string_view t = MatchMarkup(d); !t.empty()) return std::string(t);
  for (const signature& s : Signatures()) {
    if (Matches(d, s)) return std::string(s.type);
  }
  if (IsMP4(d)) return "video/mp4";
  if (IsWebM(d)) return "video/webm";
  if (IsMP3(d)) return "audio/mpeg";
  for (char c : d) {
    if (IsBinaryByte(static_cast<uint8_t>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace vesk
