#include "app/internal/app/testing/app_harness.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/main_loop.h"

namespace orvan::app::testing {

AppHarness::AppHarness(Options opts) {
  if (!opts.config_json.empty()) {
    std::ofstream(configPath(), std::ios::binary) << opts.config_json;
  }
  auto opened = config::Store::Open(configPath());
  engine_ = std::make_unique<vesk::ui::engine>(&host_);
  engine_->mount([] {});
  app_ = App::New(opened.store, cacheDir());
  if (opts.main_context) app_->setMainUIContext(engine_->ctx);
}

AppHarness::~AppHarness() {
  app_->Close();
  Step();
  // Tasks still running may post; the engine goes after the App's workers.
  app_.reset();
  host_.drain();
  engine_.reset();
}

int AppHarness::Step(std::chrono::nanoseconds d) {
  host_.advance(d);
  int ran = 0;
  for (int round = 0; round < 1000; ++round) {
    int n = host_.drain() + host_.fireDue();
    if (n == 0) break;
    ran += n;
  }
  return ran;
}

bool AppHarness::StepUntil(const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    Step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

int RunInApplication(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (the build's test discovery) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Windows of these tests live on the headless back end.
  ::setenv("VESK_PLATFORM", "headless", 0);
  // Tests close their windows; the application runs until they end.
  vesk::App.OnWindowAllClosed([] {});
  int rc = 1;
  std::thread tests([&] {
    rc = RUN_ALL_TESTS();
    vesk::postMain([] { vesk::App.Quit(); });
  });
  vesk::Status st = vesk::App.Run();
  tests.join();
  return st ? rc : 1;
}

}  // namespace orvan::app::testing
