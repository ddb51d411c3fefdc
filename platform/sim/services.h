/*
 * Declares a factory for each simulated service and defines the clock, all built on the same
 * shared desktop, so that what one service changes the others can see. Reading the clock leaves
 * the desktop's time alone, while waiting on it moves that time forward.
 */
#pragma once

// The simulated services; each answers from one shared desktop.

#include <memory>

#include "platform/platform.h"
#include "platform/sim/desktop.h"

namespace tamsel::sim {

using DesktopPtr = std::shared_ptr<Desktop>;

std::unique_ptr<platform::Accessibility> makeAccessibility(DesktopPtr d);
std::unique_ptr<platform::Workspace> makeWorkspace(DesktopPtr d);
std::unique_ptr<platform::WindowServer> makeWindowServer(DesktopPtr d);
std::unique_ptr<platform::InputEvents> makeInput(DesktopPtr d);
std::unique_ptr<platform::Processes> makeProcesses(DesktopPtr d);
std::unique_ptr<platform::AppSearch> makeAppSearch(DesktopPtr d);
std::unique_ptr<platform::Bundles> makeBundles(DesktopPtr d);

/// The clock; also how a platform finds its desktop again.
class SimClock : public platform::Clock {
 public:
  explicit SimClock(DesktopPtr d) : d_(std::move(d)) {}
  double uptime() override { return d_->now(); }
  // Wall time is uptime plus a fixed offset, so the two advance together.
  double wallTime() override { return kWallEpoch + d_->now(); }
  void runLoop(double seconds) override { d_->advance(seconds); }
  void sleep(double seconds) override { d_->advance(seconds); }
  // The reference is good only while this clock or another holder keeps the desktop alive.
  Desktop& desktop() { return *d_; }

 private:
  DesktopPtr d_;
};

}  // namespace tamsel::sim
