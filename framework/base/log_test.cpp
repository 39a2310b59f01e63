#include "framework/base/log.h"

#include <regex>

#include <gtest/gtest.h>

namespace vesk::log {
namespace {

TEST(Log, OneLineWithLocalTimestamp) {
  std::vector<std::string> lines;
  SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  Printf("config load warning: {}", "bad json");
  Print("already ends\n");
  SetSinkForTesting(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex shape(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} config load warning: bad json\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  EXPECT_EQ(lines[1].substr(20), "already ends\n");
}

}  // namespace
}  // namespace vesk::log
