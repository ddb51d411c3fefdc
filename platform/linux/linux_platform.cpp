// The real Linux desktop: AT-SPI2 for interfaces, X11 for windows, capture and
// input, procfs for processes. Nothing here may fail or hang without a
// display or bus: each service answers errors, empty or false instead.
#include <unistd.h>

#include "platform/linux/accessible_typing.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/procfs_processes.h"
#include "platform/linux/workspace_app_search.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11_clock.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_input.h"
#include "platform/linux/x11_window_server.h"
#include "platform/platform.h"

namespace tamsel::platform {

std::unique_ptr<Platform> makePlatform(int, char**, std::string*) {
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
  p->processes = linuxdesk::makeProcfsProcesses();
  p->clock = linuxdesk::makeX11Clock(x);
  p->appSearch = linuxdesk::makeDesktopFileSearch();
  return p;
}

}  // namespace tamsel::platform
