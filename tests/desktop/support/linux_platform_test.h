#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {

/// A test with a fresh Linux desktop platform of its own; skips where no
/// headless desktop is available.
class LinuxPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
    std::string error;
    platform_ = platform::makePlatform(0, nullptr, &error);
    ASSERT_NE(platform_, nullptr) << error;
  }

  std::unique_ptr<platform::Platform> platform_;
};

}  // namespace tamsel::desktoptest
