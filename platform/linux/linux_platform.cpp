// The real Linux desktop: AT-SPI2 for interfaces, X11 for windows, capture and
// input, procfs for processes. Nothing here may fail or hang without a
// display or bus: each service answers errors, empty or false instead.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/input/accessible_typing.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/workspace/procfs_processes.h"
#include "platform/linux/xdg/app_search.h"
#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/x11/clock.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/input/x11_input_events.h"
#include "platform/linux/x11/window_server.h"
#include "platform/linux/xdg/bundles.h"
#include "platform/linux/wayland/session_kind.h"
#include "platform/linux/wayland/wayland_platform.h"
#include "platform/platform.h"

namespace tamsel::platform {
namespace {

// The parent's executable must be one no user can have placed; a test build
// exempts its own test parent, which lives in the build tree.
linuxdesk::ExecutableRules parentExecutableRules() {
  linuxdesk::ExecutableRules rules;
  rules.requireTrustedFile = true;
  if (std::string_view(TAMSEL_TEST_PARENT_NAME).size() > 0) rules.exemptNames.insert(TAMSEL_TEST_PARENT_NAME);
  std::string paths = TAMSEL_PARENT_INSTALL_PATHS;
  for (size_t at = 0; at <= paths.size();) {
    size_t end = paths.find(':', at);
    if (end == std::string::npos) end = paths.size();
    if (end > at) rules.installPaths.push_back(paths.substr(at, end - at));
    at = end + 1;
  }
  return rules;
}

// A stock desktop keeps accessibility off until assistive technology asks
// for it, and then most toolkits expose nothing: serving asks, as a screen
// reader does, unless the user keeps it off.
bool servingSwitchesAccessibilityOn(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1] || std::string_view(argv[1]) != "serve") return false;
  const char* keepOff = std::getenv("TAMSEL_KEEP_ACCESSIBILITY_OFF");
  return !keepOff || !*keepOff || std::string_view(keepOff) == "0";
}

}  // namespace

std::unique_ptr<Platform> makePlatform(int argc, char** argv, std::string*) {
  // Before any other Xlib call, so that no library's connection can exit the process.
  linuxdesk::initX11();
  // The request thread's connection, opened on first use; capture keeps its own.
  auto x = std::make_shared<linuxdesk::X11Connection>();
  auto p = std::make_unique<Platform>();
  p->accessibility = linuxdesk::makeAtspiAccessibility();
  p->workspace = linuxdesk::makeX11Workspace(x);
  p->windowServer = linuxdesk::makeX11WindowServer(x);
  // Typed text falls back to insertion at the caret where no key route reaches the target.
  p->input = linuxdesk::makeX11Input(x, linuxdesk::accessibleTyping(*p->accessibility));
  p->processes = linuxdesk::makeProcfsProcesses("/proc", parentExecutableRules());
  p->clock = linuxdesk::makeX11Clock(x);
  p->appSearch = linuxdesk::makeDesktopFileSearch();
  p->bundles = linuxdesk::makeXdgBundles(x);
  // A Wayland session replaces the X11 half: there may be no X server at all.
  if (auto session = linuxdesk::detectSession(); session != linuxdesk::SessionKind::X11) {
    linuxdesk::addWaylandServices(*p, session);
  }
  if (servingSwitchesAccessibilityOn(argc, argv)) p->accessibility->requestTrust();
  return p;
}

}  // namespace tamsel::platform
