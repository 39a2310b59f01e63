// Starts one X server with openbox for the process, then runs the tests in the
// application on the GTK back end.
#include <cstdlib>
#include <string_view>

#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/x_server.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Listing the tests (the build's test discovery) needs no display.
    if (std::string_view(argv[i]) == "--gtest_list_tests") return orvan::app::testing::RunInApplication(argc, argv);
  }
  // No dconf, no D-Bus, no accessibility bus: nothing outside the private server.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GTK_THEME", "Adwaita", 1);
  ::setenv("VESK_PLATFORM", "gtk", 1);
  // Players with a window write the blur shader: keep it out of the real home.
  ::setenv("XDG_DATA_HOME", (orvan::mpv::testing::MediaDir() + "/data").c_str(), 1);
  vesk::testing::XServer x;
  vesk::testing::XServerOptions opts;
  opts.window_manager = true;
  x.Start(opts);
  const int rc = orvan::app::testing::RunInApplication(argc, argv);
  x.Stop();
  return rc;
}
