#include "framework/base/sha256.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case { std::string_view in; const char* want; };
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Sha256Hex(c.in), c.want) << c.in;
  }
  // Embedded NUL bytes are hashed, not taken as the end of the text.
  EXPECT_NE(Sha256Hex(std::string_view("a\0b", 3)), Sha256Hex("a"));
}

}  // namespace
}  // namespace vesk
