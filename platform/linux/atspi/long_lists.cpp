// The children of a long list that lie inside its window, found by sampling indexes and read by index.
#include "platform/linux/atspi/long_lists.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/linux/dbus/atspi_names.h"
#include "platform/linux/dbus/call.h"
#include "platform/linux/dbus/replies.h"

namespace tamsel::linuxdesk {
namespace {

// Children read per round trip, and how many in a row must lie outside
// before the range ends (a child without size may sit among shown ones).
constexpr int kBatch = 32;
constexpr int kOutsideInARow = 3;

std::optional<Extents> intersection(const Extents& a, const Extents& b) {
  const int64_t x0 = std::max<int64_t>(a[0], b[0]), y0 = std::max<int64_t>(a[1], b[1]);
  const int64_t x1 = std::min<int64_t>(int64_t{a[0]} + a[2], int64_t{b[0]} + b[2]);
  const int64_t y1 = std::min<int64_t>(int64_t{a[1]} + a[3], int64_t{b[1]} + b[3]);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Extents{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                 static_cast<int32_t>(y1 - y0)};
}

int remainingMs(double until) { return std::max(0, static_cast<int>(std::ceil((until - monotonicSeconds()) * 1000))); }

}  // namespace

void sendExtents(NodeStore& store, Node& k, int timeoutMs) {
  if ((k.have & kExtents) && !store.extentsCurrent(k)) store.forget(k, kExtents);
  store.send(k, kExtents, timeoutMs);
}

namespace {

// The children at `indexes`, with their extents read; a child that does
// not answer is left out.
std::vector<std::pair<int, Node*>> readAt(NodeStore& store, const ObjectRef& list, const std::vector<int>& indexes,
                                          int timeoutMs, double until) {
  std::vector<PendingCall> calls;
  for (int i : indexes) {
    calls.push_back(
        AtspiBus::instance().send(std::move(Call(list, kIfaceAccessible, "GetChildAtIndex").i32(i)), timeoutMs));
  }
  std::vector<std::pair<int, Node*>> out;
  for (size_t j = 0; j < indexes.size(); ++j) {
    auto ref = replyObjectRef(calls[j].wait(remainingMs(until)));
    if (!ref || ref->isNull()) continue;
    Node& k = store.get(*ref);
    sendExtents(store, k, timeoutMs);
    out.emplace_back(indexes[j], &k);
  }
  for (auto& [i, k] : out) store.collect(*k, kExtents, until);
  return out;
}

std::vector<std::pair<int, Node*>> readRange(NodeStore& store, const ObjectRef& list, int from, int to,
                                             int timeoutMs, double until) {
  std::vector<int> indexes;
  for (int i = from; i < to; ++i) indexes.push_back(i);
  return readAt(store, list, indexes, timeoutMs, until);
}

bool outside(const Node& k, const Extents& area) {
  return (k.have & kExtents) && k.extents && !intersection(*k.extents, area);
}

// Where the list's children lie in order along one axis (the last past the
// first), the index of the first whose far edge passes the near edge of
// `area`, found by sampling the range a batch at a time; none where the
// order cannot be told. Asks each sample's place only: a toolkit's own
// search by point walks every child on a miss (GTK 3: seconds).
std::optional<int> firstIndexInView(NodeStore& store, const Node& list, const Extents& area, int timeoutMs,
                                    double until) {
  const int count = list.childCount;
  const auto ends = readAt(store, list.object, {0, count - 1}, timeoutMs, until);
  if (ends.size() != 2 || !ends[0].second->extents || !ends[1].second->extents) return std::nullopt;
  const Extents& a = *ends[0].second->extents;
  const Extents& z = *ends[1].second->extents;
  const int axis = z[1] > a[1] ? 1 : z[0] > a[0] ? 0 : -1;
  if (axis < 0) return std::nullopt;
  const int64_t near = area[axis];
  // The first index in [lo, hi] whose far edge passes `near`.
  int lo = 0, hi = count - 1;
  while (hi - lo > kBatch && monotonicSeconds() < until) {
    std::vector<int> samples;
    for (int s = 1; s < kBatch; ++s) samples.push_back(lo + static_cast<int>(int64_t{hi - lo} * s / kBatch));
    const auto placed = readAt(store, list.object, samples, timeoutMs, until);
    int newLo = lo, newHi = hi;
    for (auto& [i, k] : placed) {
      if (!k->extents) continue;
      const int64_t far = int64_t{(*k->extents)[axis]} + (*k->extents)[axis + 2];
      if (far <= near) {
        newLo = std::max(newLo, i);
      } else {
        newHi = std::min(newHi, i);
        break;
      }
    }
    if (newLo == lo && newHi == hi) break;
    lo = newLo;
    hi = newHi;
  }
  return lo;
}

}  // namespace

std::vector<ObjectRef> childrenInView(NodeStore& store, Node& list, const Extents& view, int timeoutMs,
                                      bool* whole) {
  *whole = false;
  const double until = deadlineAfter(timeoutMs);
  std::optional<Extents> area = view;
  if ((list.have & kExtents) && list.extents) area = intersection(*list.extents, view);
  if (!area) {
    *whole = true;
    return {};
  }
  const int count = list.childCount;
  const int start = firstIndexInView(store, list, *area, timeoutMs, until).value_or(0);
  // Every child read, by index, and the indexes of those inside.
  std::map<int, ObjectRef> read;
  std::set<int> inside;
  auto full = [&] { return monotonicSeconds() >= until || static_cast<int>(read.size()) >= kMostChildrenInView; };
  // Forward from the first found inside (or the list's start): a run outside
  // ends the range once something inside was met; from the start, children
  // scrolled away above come first.
  int outsideRun = 0;
  for (int from = start; from < count && outsideRun < kOutsideInARow && !full(); from += kBatch) {
    for (auto [i, k] : readRange(store, list.object, from, std::min(count, from + kBatch), timeoutMs, until)) {
      read.emplace(i, k->object);
      if (outside(*k, *area)) {
        if (!inside.empty() && ++outsideRun >= kOutsideInARow) break;
        continue;
      }
      inside.insert(i);
      outsideRun = 0;
    }
  }
  // Backward from there: what the sampling passed over may lie inside too.
  outsideRun = 0;
  for (int to = start; to > 0 && outsideRun < kOutsideInARow && !full(); to -= kBatch) {
    auto range = readRange(store, list.object, std::max(0, to - kBatch), to, timeoutMs, until);
    for (auto it = range.rbegin(); it != range.rend(); ++it) {
      read.emplace(it->first, it->second->object);
      if (outside(*it->second, *area)) {
        if (++outsideRun >= kOutsideInARow) break;
        continue;
      }
      inside.insert(it->first);
      outsideRun = 0;
    }
  }
  *whole = !full();
  // Those from the first inside to the last, as a listing would give them
  // (a child without size among them included).
  std::vector<ObjectRef> out;
  if (inside.empty()) return out;
  for (auto it = read.lower_bound(*inside.begin()); it != read.end() && it->first <= *inside.rbegin(); ++it)
    out.push_back(it->second);
  return out;
}

}  // namespace tamsel::linuxdesk
