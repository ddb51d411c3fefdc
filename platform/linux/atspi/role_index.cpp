// Every object's role from a few Collection matches over a whole application, in place of a GetRole each.
#include "platform/linux/atspi/role_index.h"

#include <atspi/atspi-constants.h>

#include <array>
#include <vector>

#include "platform/linux/atspi/collection_match.h"
#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {
namespace {

// Bits of a role number: every role is below 128.
constexpr int kRoleBits = 7;
// A listing past this many objects is not believed (nor kept).
constexpr size_t kMostListed = 100000;
// A listing that failed is not asked for again for this long.
constexpr double kRetrySeconds = 10.0;

// Every object under the root whose role has bit `bit` set; every object when `bit` is negative.
Call matchCall(const std::string& bus, int bit) {
  Call c(ObjectRef{bus, kRootPath}, kIfaceCollection, "GetMatches");
  std::array<uint32_t, 4> roles{};
  if (bit >= 0) {
    for (uint32_t r = 0; r < 128; ++r) {
      if (r & (1u << bit)) roles[r / 32] |= 1u << (r % 32);
    }
  }
  appendMatchRule(c.iter(), 0, roles, bit >= 0);
  c.u32(ATSPI_Collection_SORT_ORDER_CANONICAL).i32(0).boolean(true);
  return c;
}

}  // namespace

std::optional<uint32_t> RoleIndex::roleOf(const ObjectRef& object, int timeoutMs) {
  Listing& l = apps_[object.bus];
  const double now = monotonicSeconds();
  if (l.failed ? now - l.takenAt > kRetrySeconds : now - l.takenAt > kFactLifetimeSeconds) take(object.bus, l, timeoutMs);
  auto it = l.roles.find(object.path);
  if (it == l.roles.end()) return std::nullopt;
  return it->second;
}

void RoleIndex::take(const std::string& bus, Listing& into, int timeoutMs) {
  into = Listing{};
  into.takenAt = monotonicSeconds();
  std::vector<PendingCall> calls;
  for (int bit = -1; bit < kRoleBits; ++bit) calls.push_back(AtspiBus::instance().send(matchCall(bus, bit), timeoutMs));
  const double until = deadlineAfter(timeoutMs);
  std::vector<std::vector<ObjectRef>> lists;
  for (auto& c : calls) {
    const int left = std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0));
    auto refs = replyObjectRefs(c.wait(left));
    // One listing missing would give its objects a wrong role: all or none.
    if (!refs || refs->size() > kMostListed) {
      into.failed = true;
      return;
    }
    lists.push_back(std::move(*refs));
  }
  for (const ObjectRef& o : lists.front()) {
    if (o.bus == bus) into.roles.emplace(o.path, 0);
  }
  for (int bit = 0; bit < kRoleBits; ++bit) {
    for (const ObjectRef& o : lists[bit + 1]) {
      auto it = into.roles.find(o.path);
      // Listed by a bit's match and not by the match of every object: changed between the two.
      if (o.bus != bus || it == into.roles.end()) continue;
      it->second |= 1u << bit;
    }
  }
}

}  // namespace tamsel::linuxdesk
