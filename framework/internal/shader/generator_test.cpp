#include "framework/internal/shader/testing/generator.h"

#include <gtest/gtest.h>

#include "framework/internal/shader/fragment.h"

namespace vesk::shader {
namespace {

// Every generated program is well typed: a failure shows the source.
TEST(GeneratedPrograms, Compile) {
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    std::string src = testing::RandomProgram(seed);
    auto r = CompileFragment(src);
    ASSERT_TRUE(r) << "seed " << seed << ": " << r.error().Message() << "\n" << src;
  }
}

TEST(GeneratedPrograms, SameSeedSameText) {
  EXPECT_EQ(testing::RandomProgram(7), testing::RandomProgram(7));
  EXPECT_NE(testing::RandomProgram(7), testing::RandomProgram(8));
}

}  // namespace
}  // namespace vesk::shader
