// Making, installing and removing the Linux platform of one desktop test.
#include "tests/desktop/support/linux_platform_fixture.h"

#include <string>
#include <utility>

#include "main/frame/process_state.h"
#include "platform/linux/atspi/accessibility.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {

void installLinuxPlatform(const LinuxPlatformNeeds& needs, InstalledLinuxPlatform* out) {
  if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
  if (needs.pyatspi && !commandOutput("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null"))
    GTEST_SKIP() << "no pyatspi";
  std::string error;
  auto made = platform::makePlatform(0, nullptr, &error);
  ASSERT_TRUE(made) << error;
  if (!needs.keepFacts) {
    out->replaced = std::move(made->accessibility);
    made->accessibility = linuxdesk::makeAtspiAccessibility(false);
  }
  platform::Platform* desk = made.get();
  out->scope = std::make_unique<platform::ScopedPlatform>(std::move(made));
  // A fresh session may start with accessibility switched off.
  if (needs.trust && !desk->accessibility->requestTrust()) GTEST_SKIP() << "no AT-SPI bus in this session";
  resetProcessState();
  out->platform = desk;
}

void uninstallLinuxPlatform(InstalledLinuxPlatform* installed) {
  // Snapshots and bindings hold elements of the platform about to go.
  if (installed->scope) resetProcessState();
  installed->platform = nullptr;
  installed->scope.reset();
  installed->replaced.reset();
}

}  // namespace tamsel::desktoptest
