/*
 * Runs sniffContentType on literal bytes and compares the whole returned type string. One table
 * covers the signatures and the rules around them, a second the MP3 check that needs two frame
 * headers, and a last test the edge of the sniffed prefix. Where a rejected sample holds a control
 * byte the fallback is application/octet-stream; without one it is text/plain. The MP3 helper
 * builds the frame samples by placing a second header at a chosen offset.
 */
#include "framework/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

using namespace std::string_literals;

// Two Layer III frames: |header| starts the first, and the second header
// follows where the first header says its frame ends (|size| bytes on).
std::string MP3(const std::string& header, size_t size, const std::string& next) {
  std::string d = header;
  // The filler 0x55 is neither 0xFF nor a binary byte, so it cannot pass for a frame sync or turn
  // the result into application/octet-stream. The size includes the header: with 417, a four-byte
  // header is followed by 413 filler bytes.
  d.resize(size, '\x55');
  return d + next;
}

TEST(SniffContentType, Table) {
  struct Case {
    const char* name;
    // Samples with zero bytes need the s suffix, since a string built from a plain literal stops
    // at the first zero. Some literals are split before a letter such as f, which the hex escape
    // would otherwise take as another digit.
    std::string data;
    const char* want;
  };
  // The near misses show where a rule ends: <pre> begins like <P, but r does not end a tag. The
  // ftyp box claims 0x40, or 64, bytes while 12 are there, so the mp4 check fails and the zero
  // bytes make the sample binary.
  const Case kCases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"plain text", "hello, world\n", "text/plain; charset=utf-8"},
      {"html document", "<!DOCTYPE html><html><body>x</body></html>", "text/html; charset=utf-8"},
      {"html after white space, lower case", " \t\r\n<html lang=en>", "text/html; charset=utf-8"},
      {"tag closed at once", "<p>x</p>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"tag name must end", "<pre>x</pre>", "text/plain; charset=utf-8"},
      {"tag at the very end has no end byte", "<html", "text/plain; charset=utf-8"},
      {"xml", "<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"pdf only at the very start", " %PDF-1.7\n", "text/plain; charset=utf-8"},
      {"xml in exact case", "\n<?XML version=\"1.0\"?>", "text/plain; charset=utf-8"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"gif", "GIF89a\x01\x00"s, "image/gif"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"ico", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"bmp", "BM\x36\x00"s, "image/bmp"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"mp3 with tag", "ID3\x04\x00"s, "audio/mpeg"},
      {"mp4 brand in the major slot", "\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00isommp42"s, "video/mp4"},
      {"mp4 brand among the compatible ones", "\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00mp41iso2"s, "video/mp4"},
      {"ftyp box longer than the data", "\x00\x00\x00\x40" "ftypmp42"s, "application/octet-stream"},
      {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"matroska is not webm", "\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s, "application/octet-stream"},
      {"woff2", "wOF2\x00\x01"s, "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"binary bytes", "ab\x01" "cd"s, "application/octet-stream"},
      {"escape byte is text", "ab\x1B[0m"s, "text/plain; charset=utf-8"},
  };
  for (const auto& c : kCases) EXPECT_EQ(sniffContentType(c.data), c.want) << c.name;
}

TEST(SniffContentType, MP3WithoutTag) {
  // The high four bits of 0x90 are rate index 9, and 144 * 128000 / 44100 is 417 in integer
  // division. The final zero completes the header and also makes a rejected sample binary.
  const std::string mpeg1 = "\xFF\xFB\x90\x00"s;  // 128 kbit/s, 44.1 kHz: 417 bytes.
  const std::string padded = "\xFF\xFB\x92\x00"s;  // The same with a padding byte.
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  };
  // Free format gives a frame size of 0, below the minimum of 4, so it is rejected although a
  // valid header follows at 417.
  const Case kCases[] = {
      {"two mpeg-1 frames", MP3(mpeg1, 417, mpeg1), "audio/mpeg"},
      {"padded frame", MP3(padded, 418, mpeg1), "audio/mpeg"},
      {"padding ignored puts the next header off by one", MP3(padded, 417, mpeg1), "application/octet-stream"},
      // 64 kbit/s at 22.05 kHz: 72 * 64000 / 22050 = 208 bytes.
      {"mpeg-2 frames", MP3("\xFF\xF3\x80\x00"s, 208, "\xFF\xF3\x80\x00"s), "audio/mpeg"},
      // 32 kbit/s at 8 kHz: 72 * 32000 / 8000 = 288 bytes.
      {"mpeg-2.5 frames", MP3("\xFF\xE3\x48\x00"s, 288, "\xFF\xE3\x48\x00"s), "audio/mpeg"},
      {"one frame and no next header", MP3(mpeg1, 417, "U\x01UU"), "application/octet-stream"},
      {"next header cut short", MP3(mpeg1, 417, "\xFF\xFB"s), "application/octet-stream"},
      // 320 kbit/s: 1044 bytes, so the next header lies past the sniffed bytes.
      {"next header past the sniffed bytes", MP3("\xFF\xFB\xE0\x00"s, 1044, mpeg1), "application/octet-stream"},
      {"layer II", MP3("\xFF\xFD\x90\x00"s, 417, "\xFF\xFD\x90\x00"s), "application/octet-stream"},
      {"reserved version", MP3("\xFF\xEB\x90\x00"s, 417, "\xFF\xEB\x90\x00"s), "application/octet-stream"},
      {"free-format bit rate", MP3("\xFF\xFB\x00\x00"s, 417, mpeg1), "application/octet-stream"},
      {"reserved bit rate", MP3("\xFF\xFB\xF0\x00"s, 417, mpeg1), "application/octet-stream"},
      {"reserved sample rate", MP3("\xFF\xFB\x9C\x00"s, 417, mpeg1), "application/octet-stream"},
      {"sync of 8 bits only", MP3("\xFF\x1B\x90\x00"s, 417, "\xFF\x1B\x90\x00"s), "application/octet-stream"},
      {"header alone", "\xFF\xFB\x90"s, "text/plain; charset=utf-8"},
  };
  for (const auto& c : kCases) EXPECT_EQ(sniffContentType(c.data), c.want) << c.name;
}

TEST(SniffContentType, LooksAtTheFirstBytesOnly) {
  // A binary byte past the sniffed prefix does not make text binary.
  std::string text(kSniffLength, 'a');
  // The control byte sits at index 512, the first one cut off.
  EXPECT_EQ(sniffContentType(text + "\x01"), "text/plain; charset=utf-8");
  // Markup whose end byte lies past the prefix is not recognised.
  std::string spaced(kSniffLength - 5, ' ');
  // After 507 spaces the prefix has room for <html but not for the closing bracket.
  EXPECT_EQ(sniffContentType(spaced + "<html>"), "text/plain; charset=utf-8");
  // One space fewer puts the bracket at index 511, the last byte looked at.
  EXPECT_EQ(sniffContentType(std::string(kSniffLength - 6, ' ') + "<html>"), "text/html; charset=utf-8");
}

}  // namespace
}  // namespace vesk
