#include "framework/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HexDigest(Sha256Sum(c.in)), c.want) << c.in.size();
}

TEST(Sha256, StreamedEqualsWholeAndRestartsAfterFinish) {
  Sha256 h;
  h.Update("a");
  h.Update("");
  h.Update("bc");
  EXPECT_EQ(h.Finish(), Sha256Sum("abc"));
  h.Update("abc");
  EXPECT_EQ(h.Finish(), Sha256Sum("abc"));
}

}  // namespace
}  // namespace vesk
