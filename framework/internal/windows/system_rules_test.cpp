/*
 * Pins down how raw setting values become colours, text scales, dark mode and pointer classes.
 * Each table row gives the inputs and the wanted result, and no setting is read from the system,
 * so the results do not depend on the machine.
 */
#include "framework/internal/windows/system_rules.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(Preferences, RegistryValues) {
  // Red is the lowest byte, so 0xFFD77800 gives red 0, green 0x78 and blue 0xD7.
  EXPECT_EQ(accentFrom(true, 0xFFD77800), (platform::Color{0, 0x78, 0xD7, 255}));
  EXPECT_EQ(accentFrom(true, 0x00D77800), (platform::Color{0, 0x78, 0xD7, 255})) << "the top byte is ignored";
  EXPECT_EQ(accentFrom(false, 0xFFD77800), platform::Color{});
  struct Scale {
    bool ok;
    uint32_t v;
    double want;
  };
  // Both ends of the range count as valid: 100 gives 1 and 500 gives 5, while 99 and 501 give 0.
  const Scale kScales[] = {{true, 99, 0}, {true, 100, 1}, {true, 150, 1.5}, {true, 500, 5},
                           {true, 501, 0}, {false, 150, 0}, {true, 0xFFFFFFFF, 0}};
  for (const auto& s : kScales) EXPECT_EQ(textScaleFrom(s.ok, s.v), s.want) << s.v;
  struct Dark {
    const char* source;
    bool ok;
    uint32_t light;
    bool want;
  };
  // A named theme wins over the light setting; otherwise a setting that was read as 0 means dark.
  // The match is case-sensitive, so "Dark" falls back to the unread setting and gives false.
  const Dark kDark[] = {{"system", false, 0, false}, {"system", true, 0, true},  {"system", true, 1, false},
                        {"dark", true, 1, true},     {"light", true, 0, false},  {"", true, 0, true},
                        {"Dark", false, 0, false}};
  for (const auto& d : kDark) EXPECT_EQ(darkFrom(d.source, d.ok, d.light), d.want) << d.source << d.ok << d.light;
}

TEST(PointingDevices, Table) {
  struct Case {
    const char* name;
    bool mouse;
    uint32_t digitizer;
    int64_t slate;
    pointing want;
  };
  // 0x81 is ready plus touch, and 0x84 is ready plus pen. 0x01 lacks the ready bit and gives the
  // same result as no device.
  const Case kCases[] = {
      {"mouse only", true, 0, 1, {0, 0, false, false}},
      {"touch only", false, 0x81, 1, {1, 1, true, true}},
      {"nothing", false, 0, 1, {2, 2, true, true}},
      {"touch not ready", false, 0x01, 1, {2, 2, true, true}},
      {"pen is precise", false, 0x84, 1, {0, 0, false, false}},
      {"mouse and touch as a tablet", true, 0x82, 0, {1, 0, true, false}},
      {"mouse and touch as a laptop", true, 0x82, 1, {0, 0, false, false}},
  };
  for (const auto& c : kCases) {
    const auto got = pointingDevices(c.mouse, c.digitizer, c.slate);
    EXPECT_EQ(got.pointer, c.want.pointer) << c.name;
    EXPECT_EQ(got.anyPointer, c.want.anyPointer) << c.name;
    EXPECT_EQ(got.noHover, c.want.noHover) << c.name;
    EXPECT_EQ(got.noAnyHover, c.want.noAnyHover) << c.name;
  }
}

}  // namespace
}  // namespace vesk::windows
