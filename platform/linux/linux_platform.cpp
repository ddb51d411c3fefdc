// The real Linux desktop: AT-SPI2 for interfaces, X11 for windows, capture and
// input, procfs for processes. Nothing here may fail or hang without a
// display or bus: each service answers errors, empty or false instead.
#include <unistd.h>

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
namespace {

// Stands in until the AT-SPI service is linked: no application can be read.
class NoAccessibility : public Accessibility {
 public:
  Element applicationElement(Pid) override { return {}; }
  Element systemWideElement() override { return {}; }
  AXStatus copyAttribute(const Element&, const std::string&, Value*) override { return AXStatus::APIDisabled; }
  AXStatus copyAttributes(const Element&, std::span<const std::string>, std::vector<Value>*) override {
    return AXStatus::APIDisabled;
  }
  AXStatus setAttribute(const Element&, const std::string&, const Value&) override { return AXStatus::APIDisabled; }
  AXStatus isAttributeSettable(const Element&, const std::string&, bool*) override { return AXStatus::APIDisabled; }
  AXStatus attributeValueCount(const Element&, const std::string&, long long*) override {
    return AXStatus::APIDisabled;
  }
  AXStatus actionNames(const Element&, std::vector<std::string>*) override { return AXStatus::APIDisabled; }
  AXStatus performAction(const Element&, const std::string&) override { return AXStatus::APIDisabled; }
  AXStatus elementAtPosition(const Element&, float, float, Element*) override { return AXStatus::APIDisabled; }
  AXStatus pidOf(const Element&, Pid*) override { return AXStatus::APIDisabled; }
  AXStatus setMessagingTimeout(const Element&, float) override { return AXStatus::APIDisabled; }
  bool isProcessTrusted() override { return false; }
  bool requestTrust() override { return false; }
};

}  // namespace

std::unique_ptr<Platform> makePlatform(int, char**, std::string*) {
  // Before any other Xlib call, so that no library's connection can exit the process.
  linuxdesk::initX11();
  // The request thread's connection, opened on first use; capture keeps its own.
  auto x = std::make_shared<linuxdesk::X11Connection>();
  auto p = std::make_unique<Platform>();
  p->accessibility = linuxdesk::makeAtspiAccessibility();
  p->workspace = linuxdesk::makeX11Workspace(x);
  p->windowServer = linuxdesk::makeX11WindowServer(x);
  p->input = linuxdesk::makeX11Input(x);
  p->processes = linuxdesk::makeProcfsProcesses();
  p->clock = linuxdesk::makeX11Clock(x);
  p->appSearch = linuxdesk::makeDesktopFileSearch();
  return p;
}

}  // namespace tamsel::platform
