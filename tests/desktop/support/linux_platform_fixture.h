// The fixture of the desktop tests: a fresh Linux platform per test, installed for the core.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"

namespace tamsel::desktoptest {

/// What a test needs of the session besides a headless desktop.
struct LinuxPlatformNeeds {
  /// Accessibility switched on; skips where no AT-SPI bus answers. Off for
  /// tests of windows, capture and input alone, which leave it as it was.
  bool trust = true;
  /// Whether the accessibility service keeps facts from one observation to
  /// the next; off, every observation reads the application.
  bool keepFacts = true;
  /// pyatspi, the independent reader, imports; skips where it does not.
  bool pyatspi = false;
};

/// The platform one test installed, and what it must outlive.
struct InstalledLinuxPlatform {
  /// The fact-keeping service that keepFacts off replaced: the platform's
  /// input still types through it.
  std::unique_ptr<platform::Accessibility> replaced;
  std::unique_ptr<platform::ScopedPlatform> scope;
  platform::Platform* platform = nullptr;
};

/// Skips where no headless desktop is available or `needs` is not met, fails
/// where the platform cannot be made; otherwise makes it, installs it as the
/// process's platform and resets the process state. `platform` stays null
/// unless all of that is done.
void installLinuxPlatform(const LinuxPlatformNeeds& needs, InstalledLinuxPlatform* out);
/// Resets the process state and puts the previous platform back.
void uninstallLinuxPlatform(InstalledLinuxPlatform* installed);

/// A test with the Linux platform installed as `installLinuxPlatform` says.
/// `Base` is gtest's test class (or its parameterised form); a derived
/// fixture passes its needs to the constructor and, where its SetUp goes on,
/// returns first when this one skipped or failed.
template <typename Base = ::testing::Test>
class LinuxPlatformFixture : public Base {
 protected:
  explicit LinuxPlatformFixture(LinuxPlatformNeeds needs = {}) : needs_(needs) {}
  // After the derived fixture's members: what they hold of the platform goes first.
  ~LinuxPlatformFixture() override { uninstallLinuxPlatform(&installed_); }

  void SetUp() override {
    installLinuxPlatform(needs_, &installed_);
    platform_ = installed_.platform;
  }

  /// The installed platform, also reached through platform::current().
  platform::Platform* platform_ = nullptr;

 private:
  LinuxPlatformNeeds needs_;
  InstalledLinuxPlatform installed_;
};

}  // namespace tamsel::desktoptest
