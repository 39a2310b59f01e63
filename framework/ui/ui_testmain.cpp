#include <gtest/gtest.h>

#include "framework/internal/text/testing/fonts.h"

// The layout tests measure real text. fontconfig reads FONTCONFIG_FILE once, when first used, so the hermetic
// font set is in place before any test runs.
int main(int argc, char** argv) {
  vesk::text::testing::UseHermeticFonts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
