/*
 * Checks the store that keeps the latest snapshot of each process and turns element ids back into
 * elements. A snapshot takes its number when it is begun and becomes the latest when it is stored;
 * the counter is shared by all processes. The store is process-wide state, so the fixture clears
 * it around every test, and the literal observation numbers below depend on that.
 */
#include "main/observe/snapshot.h"

#include <gtest/gtest.h>

#include "main/frame/process_state.h"
#include "tests/observe/observe_kit.h"

namespace tamsel::observe {
namespace {

using kit::failureOf;

class SnapshotStore : public ::testing::Test {
 protected:
  SnapshotStore() { resetProcessState(); }
  ~SnapshotStore() override { resetProcessState(); }

  /// A stored snapshot of `pid` holding `count` (null) elements.
  std::shared_ptr<Snapshot> observed(platform::Pid pid, size_t count) {
    auto s = beginSnapshot(pid);
    // The elements stay null because resolution is tested here by id range and observation number
    // alone.
    s->elements.resize(count);
    storeSnapshot(s);
    return s;
  }
};

TEST_F(SnapshotStore, ObservationIdsRiseAcrossProcesses) {
  EXPECT_EQ(observed(1, 1)->generation, 1);
  EXPECT_EQ(observed(1, 1)->generation, 2);
  EXPECT_EQ(observed(2, 1)->generation, 3);
  EXPECT_EQ(latestSnapshot(1)->generation, 2);
  EXPECT_EQ(latestSnapshot(3), nullptr);
}

TEST_F(SnapshotStore, BeginTakesANumberButStoresNothing) {
  observed(1, 2);
  auto pending = beginSnapshot(1);
  // The number is used up although the snapshot is not stored, so ids from observation 1 stay
  // valid.
  EXPECT_EQ(pending->generation, 2);
  EXPECT_EQ(latestSnapshot(1)->generation, 1);
}

TEST_F(SnapshotStore, ResolutionFailsInItsDocumentedOrder) {
  observed(1, 3);
  observed(1, 3);
  observed(2, 1);
  struct Case {
    platform::Pid pid;
    int64_t id;
    std::optional<int64_t> observation;
    std::string code;
    std::string message;
  };
  // Process 1 has observations 1 and 2 with ids 0 to 2; process 2 took number 3, which does not
  // make 2 stale. Rows with two faults fix the order: an unobserved process comes before a bad id,
  // and a stale observation before an unknown id. An empty code means that no failure was thrown.
  const Case cases[] = {
      {9, 0, std::nullopt, "NOT_OBSERVED", "observe the app first"},
      {9, -1, 1, "NOT_OBSERVED", "observe the app first"},
      {1, 0, 1, "STALE_OBSERVATION", "element ids are from observation 1; the latest is 2"},
      {1, 99, 1, "STALE_OBSERVATION", "element ids are from observation 1; the latest is 2"},
      {1, 3, 2, "ELEMENT_UNKNOWN", "no element 3 in the latest observation"},
      {1, -1, std::nullopt, "ELEMENT_UNKNOWN", "no element -1 in the latest observation"},
      {1, 2, std::nullopt, "", ""},
      {1, 0, 2, "", ""},
  };
  for (const Case& c : cases) {
    Failure f = failureOf([&] { element(c.pid, c.id, c.observation); });
    EXPECT_EQ(f.code, c.code) << c.pid << "/" << c.id;
    EXPECT_EQ(f.message, c.message) << c.pid << "/" << c.id;
    if (!f.code.empty()) {
      EXPECT_EQ(f.extra, Json::object());
    }
  }
}

TEST_F(SnapshotStore, GoneFailureTellsTheAgentToObserveAgain) {
  Failure f = elementGone();
  EXPECT_EQ(f.code, "ELEMENT_GONE");
  EXPECT_EQ(f.message, "the element is no longer in the interface; observe again");
  EXPECT_EQ(deliveryFor(f.code), "not_delivered");
}

TEST_F(SnapshotStore, ResetForgetsSnapshotsAndRestartsTheCounter) {
  observed(1, 1);
  resetProcessState();
  EXPECT_EQ(latestSnapshot(1), nullptr);
  EXPECT_EQ(observationCounter(), 0);
  EXPECT_EQ(observed(1, 1)->generation, 1);
}

}  // namespace
}  // namespace tamsel::observe
