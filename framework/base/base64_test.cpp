/*
 * Checks both directions against fixed pairs that cover each tail length, then texts that decoding
 * must refuse.
 */
#include "framework/base/base64.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Base64, KnownVectorsRoundTrip) {
  // raw is a std::string because one case starts with a zero byte, where a C string would end.
  struct Case { std::string raw; const char* text; };
  const Case kCases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.raw) << c.text;
  }
}

TEST(Base64, RejectsMalformedText) {
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace vesk
