// A GoogleTest fixture with one headless Chromium for the whole suite:
// starting the browser takes a while. Tests skip when none is installed.
// Header-only, for test binaries (which link GoogleTest).
#ifndef FRAMEWORK_BASE_TESTING_CHROMIUM_TEST_H_
#define FRAMEWORK_BASE_TESTING_CHROMIUM_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/base/testing/chromium_driver.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk::testing {

class ChromiumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string browser = ChromiumDriver::Find();
    if (browser.empty()) return;
    profile_ = std::make_unique<TempDir>("vesk-chromium");
    driver_ = std::make_unique<ChromiumDriver>();
    driver_->Start(browser, profile_->path());
  }
  static void TearDownTestSuite() {
    // The browser goes before its profile folder.
    driver_.reset();
    profile_.reset();
  }
  // A fixture's own SetUp calls this first and returns when IsSkipped().
  void SetUp() override {
    if (!driver_) GTEST_SKIP() << "chromium is not installed";
  }

  static ChromiumDriver& driver() { return *driver_; }

 private:
  static inline std::unique_ptr<TempDir> profile_;
  static inline std::unique_ptr<ChromiumDriver> driver_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_CHROMIUM_TEST_H_
