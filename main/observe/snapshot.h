#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "main/frame/failure.h"
#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::observe {

/// The latest observation of one process: element ids are indexes into
/// `elements`; ids in `cut` were depth-limited and can be drilled into.
/// Shared and mutable: the store and the walk that fills it hold one instance.
class Snapshot {
 public:
  Snapshot(platform::Pid pid, int64_t generation) : pid(pid), generation(generation) {}

  const platform::Pid pid;
  const int64_t generation;
  std::vector<platform::Element> elements;
  std::set<int64_t> cut;
};

/// Takes the next observation id and makes an empty snapshot with it.
/// Nothing is stored yet.
std::shared_ptr<Snapshot> beginSnapshot(platform::Pid pid);
/// Makes `snapshot` the latest of its pid, replacing any earlier one.
void storeSnapshot(std::shared_ptr<Snapshot> snapshot);
/// The latest snapshot of the pid; null when it was never observed.
std::shared_ptr<Snapshot> latestSnapshot(platform::Pid pid);

/// Resolves an element id of the latest observation of `pid`. Throws a
/// Failure "NOT_OBSERVED", "STALE_OBSERVATION" or "ELEMENT_UNKNOWN"; does not
/// check that the element still exists (callers fail "ELEMENT_GONE").
platform::Element element(platform::Pid pid, int64_t id, std::optional<int64_t> observation);

/// The Failure "ELEMENT_GONE" that acting callers and drills throw for a
/// resolved element that is no longer in the interface.
Failure elementGone();

/// The last observation id handed out (0 before any).
int64_t observationCounter();
/// Forgets every snapshot and restarts the counter at 0.
void resetSnapshots();

}  // namespace tamsel::observe
