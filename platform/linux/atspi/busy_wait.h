// A wait on an application that did not answer in time, and whether it is busy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace tamsel::linuxdesk {

/// Tells an application busy with what was asked of it (it announces
/// objects or uses the processor) from one stopped or hung, across tries
/// of a call that went unanswered.
class BusyWait {
 public:
  /// `heard` counts the events heard from applications listened to; it
  /// must outlive the wait.
  BusyWait(std::string bus, std::optional<platform::Pid> pid, const uint64_t& heard);
  /// Marks the start of a try: what is heard from now on shows it busy.
  void startTry() { heardBefore_ = heard_; }
  /// After a try that went unanswered: whether the application is busy
  /// rather than stopped or hung, and the wait is still within
  /// kFirstSyncMostSeconds and the read's own budget.
  bool stillWorthWaiting();
  const std::string& bus() const { return bus_; }
  /// Seconds since the wait began.
  double seconds() const;
  /// Events heard since the wait began.
  uint64_t heardSinceStart() const { return heard_ - heardAtStart_; }

 private:
  std::string bus_;
  std::optional<platform::Pid> pid_;
  const uint64_t& heard_;
  long long ticks_ = -1;  ///< its processor time when last looked at; -1: unreadable
  double start_ = 0;
  uint64_t heardAtStart_ = 0;
  uint64_t heardBefore_ = 0;  ///< events heard when the last try began
};

/// GTK 3's bridge builds its object cache, walking the whole tree, when the
/// first listener registers: about 11 s for 20,000 labels, all the while
/// announcing and answering nothing. A wait on it lasts that long at most.
inline constexpr double kFirstSyncMostSeconds = 30.0;

}  // namespace tamsel::linuxdesk
