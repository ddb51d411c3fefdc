/*
 * Keeps the latest snapshot of each process and hands out observation numbers, so that an element
 * id from a reply can be turned back into an element. A walk calls beginSnapshot, fills the result
 * and then calls storeSnapshot; until that last step lookups still see the earlier snapshot. The
 * store is shared and has no lock, so calls must not overlap between threads.
 */
#include "main/observe/snapshot.h"

#include <map>
#include <string>

namespace tamsel::observe {

namespace {

struct Store {
  std::map<platform::Pid, std::shared_ptr<Snapshot>> snapshots;
  int64_t observationCounter = 0;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

// One counter serves all pids, and a snapshot that is begun but not stored leaves a gap in the
// numbers.
std::shared_ptr<Snapshot> beginSnapshot(platform::Pid pid) {
  return std::make_shared<Snapshot>(pid, ++store().observationCounter);
}

void storeSnapshot(std::shared_ptr<Snapshot> snapshot) {
  if (!snapshot) return;
  // std::move is only a cast here; the pointer is emptied inside the assignment, after its pid has
  // been read as the key.
  store().snapshots[snapshot->pid] = std::move(snapshot);
}

std::shared_ptr<Snapshot> latestSnapshot(platform::Pid pid) {
  auto it = store().snapshots.find(pid);
  return it == store().snapshots.end() ? nullptr : it->second;
}

platform::Element element(platform::Pid pid, int64_t id, std::optional<int64_t> observation) {
  auto snapshot = latestSnapshot(pid);
  if (!snapshot) throw fail("NOT_OBSERVED", "observe the app first");
  if (observation && *observation != snapshot->generation) {
    throw fail("STALE_OBSERVATION", "element ids are from observation " + std::to_string(*observation) +
                                        "; the latest is " + std::to_string(snapshot->generation));
  }
  // With 12 elements the valid ids are 0 to 11. The test for negatives must precede the cast
  // below, which would turn -1 into a huge index.
  if (id < 0 || id >= static_cast<int64_t>(snapshot->elements.size())) {
    throw fail("ELEMENT_UNKNOWN", "no element " + std::to_string(id) + " in the latest observation");
  }
  return snapshot->elements[static_cast<size_t>(id)];
}

Failure elementGone() {
  return fail("ELEMENT_GONE", "the element is no longer in the interface; observe again");
}

int64_t observationCounter() { return store().observationCounter; }

void resetSnapshots() {
  store().snapshots.clear();
  store().observationCounter = 0;
}

}  // namespace tamsel::observe
