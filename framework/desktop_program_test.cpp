#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"

namespace vesk {
namespace {

std::string SelfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The framework program on the desktop back end: windows open, show and close
// through GTK on a private X server with a window manager.
TEST(DesktopProgram, OpensShowsAndClosesWindows) {
  testing::XServer x;
  testing::XServerOptions opts;
  opts.window_manager = true;
  x.Start(opts);
  ::setenv("VESK_PLATFORM", "gtk", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  auto r = testing::RunProgram({SelfPath(), "--scenario", "desktop_windows"}, "", std::chrono::seconds(60));
  ::setenv("VESK_PLATFORM", "headless", 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "backend gtk\nshown both\nclosed second\nclosed first\nrun: ok\n");
}

}  // namespace
}  // namespace vesk
