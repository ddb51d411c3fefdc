// A wait on an application that did not answer in time, and whether it is busy.
#include "platform/linux/atspi/busy_wait.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/workspace/procfs_cpu.h"

namespace tamsel::linuxdesk {
namespace {

/// Stopped by a signal or a tracer: whatever else is heard, it builds nothing.
bool stopped(platform::Pid pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  // The state follows the command name, which may itself hold ") ".
  const size_t close = stat.rfind(") ");
  return close != std::string::npos && close + 2 < stat.size() &&
         (stat[close + 2] == 'T' || stat[close + 2] == 't');
}

}  // namespace

BusyWait::BusyWait(std::string bus, std::optional<platform::Pid> pid, const uint64_t& heard)
    : bus_(std::move(bus)), pid_(pid), heard_(heard) {
  if (pid_) ticks_ = cpuTicksOf(*pid_).value_or(-1);
  start_ = monotonicSeconds();
  heardAtStart_ = heardBefore_ = heard_;
}

double BusyWait::seconds() const { return monotonicSeconds() - start_; }

bool BusyWait::stillWorthWaiting() {
  // Stopped or hung, it is silent and idle; busy with what a registration
  // asked of it, it announces objects or at least uses the processor (a
  // loaded machine may keep it from announcing for a whole wait), and the
  // answer is on its way.
  const long long ticksNow = pid_ ? cpuTicksOf(*pid_).value_or(-1) : -1;
  const bool busy = (heard_ != heardBefore_ || (ticks_ >= 0 && ticksNow > ticks_)) && !(pid_ && stopped(*pid_));
  ticks_ = ticksNow;
  // Never past the read's own budget either: there a wait no longer waits,
  // and each round would only queue more calls on a busy application.
  const double now = monotonicSeconds();
  return busy && now - start_ < kFirstSyncMostSeconds && now < AtspiBus::instance().waitLimit();
}

}  // namespace tamsel::linuxdesk
