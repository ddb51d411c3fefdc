// What Collection matches over a whole application tell of each object: its role and its interfaces.
#include "platform/linux/atspi/collection_index.h"

#include <atspi/atspi-constants.h>

#include <array>
#include <utility>
#include <vector>

#include "platform/linux/atspi/collection_match.h"
#include "platform/linux/atspi/node.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

// Bits of a role number: roles reach past 128 (a menu's push button is 129).
constexpr int kRoleBits = 8;
constexpr uint32_t kRoleCount = 1u << kRoleBits;
// The interfaces a match finds, by the name the bridge matches them by.
constexpr std::pair<const char*, uint32_t> kMatchedInterfaces[] = {
    {"component", kHasComponent}, {"action", kHasAction},     {"text", kHasText},   {"editabletext", kHasEditableText},
    {"value", kHasValue},         {"selection", kHasSelection}, {"document", kHasDocument}, {"image", kHasImage},
};
// A listing past this many objects is not believed (nor kept).
constexpr size_t kMostListed = 100000;
// A listing that failed is not asked for again for this long.
constexpr double kRetrySeconds = 10.0;

// Every object under the root: with `bit`, those whose role has that bit
// set; with `iface`, those with that interface.
Call matchCall(const std::string& bus, int bit, const char* iface) {
  Call c(ObjectRef{bus, kRootPath}, kIfaceCollection, "GetMatches");
  std::array<uint32_t, kRoleCount / 32> roles{};
  if (bit >= 0) {
    for (uint32_t r = 0; r < kRoleCount; ++r) {
      if (r & (1u << bit)) roles[r / 32] |= 1u << (r % 32);
    }
  }
  appendMatchRule(c.iter(), 0, roles, bit >= 0, iface);
  c.u32(ATSPI_Collection_SORT_ORDER_CANONICAL).i32(0).boolean(true);
  return c;
}

}  // namespace

auto CollectionIndex::factsOf(const ObjectRef& object, int timeoutMs) -> std::optional<Facts> {
  Listing& l = apps_[object.bus];
  const double now = monotonicSeconds();
  if (l.failed ? now - l.takenAt > kRetrySeconds : now - l.takenAt > kFactLifetimeSeconds) take(object.bus, l, timeoutMs);
  auto it = l.objects.find(object.path);
  if (it == l.objects.end()) return std::nullopt;
  return it->second;
}

void CollectionIndex::take(const std::string& bus, Listing& into, int timeoutMs) {
  into = Listing{};
  into.takenAt = monotonicSeconds();
  // Every object, then one listing per role bit, then one per interface: sent together.
  std::vector<PendingCall> calls;
  calls.push_back(AtspiBus::instance().send(matchCall(bus, -1, nullptr), timeoutMs));
  for (int bit = 0; bit < kRoleBits; ++bit) calls.push_back(AtspiBus::instance().send(matchCall(bus, bit, nullptr), timeoutMs));
  for (const auto& [name, _] : kMatchedInterfaces) calls.push_back(AtspiBus::instance().send(matchCall(bus, -1, name), timeoutMs));
  const double until = deadlineAfter(timeoutMs);
  std::vector<std::vector<ObjectRef>> lists;
  for (auto& c : calls) {
    const int left = std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0));
    auto refs = replyObjectRefs(c.wait(left));
    // One listing missing would give its objects a wrong role or interfaces: all or none.
    if (!refs || refs->size() > kMostListed) {
      into.failed = true;
      return;
    }
    lists.push_back(std::move(*refs));
  }
  for (const ObjectRef& o : lists.front()) {
    if (o.bus == bus) into.objects.emplace(o.path, Facts{});
  }
  // An object a later listing names and the first does not was made between the two: not listed.
  auto mark = [&](const std::vector<ObjectRef>& list, auto&& set) {
    for (const ObjectRef& o : list) {
      auto it = into.objects.find(o.path);
      if (o.bus == bus && it != into.objects.end()) set(it->second);
    }
  };
  for (int bit = 0; bit < kRoleBits; ++bit) mark(lists[1 + bit], [bit](Facts& f) { f.role |= 1u << bit; });
  size_t i = 1 + kRoleBits;
  for (const auto& [_, ifaceBit] : kMatchedInterfaces) {
    mark(lists[i++], [b = ifaceBit](Facts& f) { f.ifaces |= b; });
  }
}

}  // namespace tamsel::linuxdesk
