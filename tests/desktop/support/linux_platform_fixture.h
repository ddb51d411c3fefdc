#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main/frame/process_state.h"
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

/// A test with the Linux desktop platform installed for the core, access
/// switched on and the process state fresh; skips where no headless desktop
/// or accessibility bus is available. `Base` is gtest's test class (or its
/// parameterised form).
template <typename Base = ::testing::Test>
class InstalledPlatformTest : public Base {
 protected:
  void SetUp() override {
    if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
    std::string error;
    auto made = platform::makePlatform(0, nullptr, &error);
    ASSERT_TRUE(made) << error;
    installed_ = std::make_unique<platform::ScopedPlatform>(std::move(made));
    if (!platform::ax().requestTrust()) GTEST_SKIP() << "no AT-SPI bus in this session";
    resetProcessState();
  }
  void TearDown() override { installed_.reset(); }

  std::unique_ptr<platform::ScopedPlatform> installed_;
};

}  // namespace tamsel::desktoptest
