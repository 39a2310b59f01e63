#include "framework/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

using namespace std::string_literals;

TEST(SniffContentType, Table) {
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  };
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

TEST(SniffContentType, LooksAtTheFirstBytesOnly) {
  // A binary byte past the sniffed prefix does not make text binary.
  std::string text(kSniffLength, 'a');
  EXPECT_EQ(sniffContentType(text + "\x01"), "text/plain; charset=utf-8");
  // Markup whose end byte lies past the prefix is not recognised.
  std::string spaced(kSniffLength - 5, ' ');
  EXPECT_EQ(sniffContentType(spaced + "<html>"), "text/plain; charset=utf-8");
  EXPECT_EQ(sniffContentType(std::string(kSniffLength - 6, ' ') + "<html>"), "text/html; charset=utf-8");
}

}  // namespace
}  // namespace vesk
