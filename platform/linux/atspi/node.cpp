// What is read of one accessibility object, and the store of pipelined reads that fills it.
#include "platform/linux/atspi/node.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdint>

#include "platform/linux/atspi/long_lists.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

constexpr size_t kMaxNodes = 20000;
constexpr double kIdleSeconds = 10.0;

Call getProperty(const ObjectRef& o, const char* iface, const char* name) {
  return std::move(Call(o, kIfaceProperties, "Get").str(iface).str(name));
}

// More actions than any control offers: a count past it is not believed.
constexpr int64_t kMostActions = 32;

constexpr const char* kAccessibleProperties[] = {"Name", "Description", "ChildCount"};
constexpr const char* kValueProperties[] = {"CurrentValue", "MinimumValue", "MaximumValue", "MinimumIncrement"};

// The calls of one fetch under a plan: bundled where the toolkit survives
// GetAll, else one Get per property.
std::vector<Call> callsFor(const ObjectRef& o, uint32_t fetch, const CallPlan& plan) {
  std::vector<Call> calls;
  // Most fetches are one call, a few one per property: no regrowth for either.
  calls.reserve(8);
  switch (fetch) {
    case kProps:
      if (plan.accessibleGetAll) {
        calls.push_back(std::move(Call(o, kIfaceProperties, "GetAll").str(kIfaceAccessible)));
      } else {
        for (const char* p : kAccessibleProperties) calls.push_back(getProperty(o, kIfaceAccessible, p));
        if (!plan.attributesAlwaysEmpty) calls.emplace_back(o, kIfaceAccessible, "GetAttributes");
      }
      break;
    case kRole:
      calls.emplace_back(o, kIfaceAccessible, "GetRole");
      break;
    case kState:
      calls.emplace_back(o, kIfaceAccessible, "GetState");
      break;
    case kIfaces:
      calls.emplace_back(o, kIfaceAccessible, "GetInterfaces");
      break;
    case kExtents:
      calls.push_back(std::move(Call(o, kIfaceComponent, "GetExtents").u32(0)));
      break;
    case kChildren:
      calls.emplace_back(o, kIfaceAccessible, "GetChildren");
      break;
    case kParent:
      calls.push_back(getProperty(o, kIfaceAccessible, "Parent"));
      break;
    case kText:
      // Else the count first; the text up to it follows (sendFollowUpReads).
      if (plan.textEndByCount) {
        calls.push_back(getProperty(o, kIfaceText, "CharacterCount"));
      } else {
        calls.push_back(std::move(Call(o, kIfaceText, "GetText").i32(0).i32(-1)));
      }
      break;
    case kValue:
      if (plan.valueGetAll) {
        calls.push_back(std::move(Call(o, kIfaceProperties, "GetAll").str(kIfaceValue)));
      } else {
        for (const char* p : kValueProperties) calls.push_back(getProperty(o, kIfaceValue, p));
      }
      break;
    case kActions:
      // Else the count first; each action's name and key binding follow (readActionsOneByOne).
      if (plan.actionsAtOnce) {
        calls.emplace_back(o, kIfaceAction, "GetActions");
      } else {
        calls.push_back(getProperty(o, kIfaceAction, "NActions"));
      }
      break;
    default:
      calls.emplace_back(o, kIfaceDocument, "GetAttributes");
      break;
  }
  return calls;
}

// The properties of single Gets in the shape GetAll gives them; the first
// `required` of them must answer.
std::optional<std::map<std::string, PropValue>> propertiesOf(const std::vector<Reply>& replies,
                                                             const char* const* names, size_t count,
                                                             size_t required, std::string* error) {
  std::map<std::string, PropValue> out;
  for (size_t i = 0; i < count && i < replies.size(); ++i) {
    auto v = replyVariant(replies[i]);
    if (v) {
      out[names[i]] = std::move(*v);
    } else if (i < required) {
      *error = replies[i].ok() ? "org.freedesktop.DBus.Error.InvalidSignature" : replies[i].errorName();
      return std::nullopt;
    }
  }
  return out;
}

// The objects whose action key bindings are menu shortcuts.
bool isMenuRole(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return true;
    default:
      return false;
  }
}

// The object has no such method or interface: asking again in the same
// observation gets the same answer.
bool isRefusal(const std::string& error) {
  return error == "org.freedesktop.DBus.Error.UnknownMethod" || error == "org.freedesktop.DBus.Error.UnknownInterface" ||
         error == "org.freedesktop.DBus.Error.NotSupported";
}

}  // namespace

Node& NodeStore::get(const ObjectRef& object) {
  auto [it, inserted] = nodes_.try_emplace(keyOf(object));
  if (inserted) it->second.object = object;
  it->second.touched = monotonicSeconds();
  return it->second;
}

bool PendingFetch::done() const {
  for (const auto& c : calls) {
    if (!c.done()) return false;
  }
  return true;
}

uint32_t withoutAbsentInterfaces(const Node& node, uint32_t fetches) {
  if (!(node.have & kIfaces)) return fetches;
  if (!(node.ifaces & kHasText)) fetches &= ~kText;
  if (!(node.ifaces & kHasValue)) fetches &= ~kValue;
  if (!(node.ifaces & kHasAction)) fetches &= ~kActions;
  if (!(node.ifaces & kHasComponent)) fetches &= ~kExtents;
  if (!(node.ifaces & kHasDocument)) fetches &= ~kDocument;
  return fetches;
}

void NodeStore::fill(Node& node, uint32_t fetches, int timeoutMs) {
  if (fill_ && (fetches & kBasicFetches & ~node.have)) fill_(node, timeoutMs);
}

bool NodeStore::childlessByCount(Node& node) {
  if (!(node.have & kProps) || node.childCount != 0 || node.pending.count(kChildren)) return false;
  node.children.clear();
  node.have |= kChildren;
  return true;
}

void NodeStore::send(Node& node, uint32_t fetches, int timeoutMs) {
  // A long list's children are read by index, those in its window only.
  if (isLongList(node) && node.object.bus != kRegistryBus) fetches &= ~kChildren;
  std::optional<CallPlan> plan;
  auto planned = [&]() -> const CallPlan& {
    if (!plan) plan = planOf_ ? planOf_(node.object.bus, timeoutMs) : CallPlan{};
    return *plan;
  };
  // Where properties are read bundled, the parent comes with them and is
  // never asked on its own.
  if ((fetches & kParent) && !(node.have & kParent) && !node.pending.count(kParent) &&
      planned().accessibleGetAll) {
    fetches = (fetches & ~kParent) | kProps;
    if (!node.pending.count(kProps)) node.have &= ~kProps;
  }
  fill(node, fetches, timeoutMs);
  fetches = withoutAbsentInterfaces(node, fetches);
  for (uint32_t bit = 1; bit <= kLastFetch; bit <<= 1) {
    if (!(fetches & bit) || (node.have & bit) || (node.refused & bit) || node.pending.count(bit)) continue;
    if (bit == kExtents) node.extentsEpoch = geometryOf(node.object.bus);
    CallPlan forNode = planned();
    // Where only menus' key bindings are read one by one, any other object's
    // actions come whole: the bindings that call leaves empty are never read.
    if (forNode.keyBindingsOfMenusOnly && (node.have & kRole) && !isMenuRole(node.role))
      forNode.actionsAtOnce = true;
    PendingFetch fetch;
    fetch.countFirst = (bit == kActions && !forNode.actionsAtOnce) || (bit == kText && forNode.textEndByCount);
    for (Call& c : callsFor(node.object, bit, forNode)) fetch.calls.push_back(AtspiBus::instance().send(std::move(c), timeoutMs));
    node.pending.emplace(bit, std::move(fetch));
  }
}

void NodeStore::collect(Node& node, uint32_t fetches, double until) {
  // The parent may be on its way with the other properties.
  if (fetches & kParent) fetches |= kProps;
  bool waited = false;
  for (uint32_t bit = 1; bit <= kLastFetch; bit <<= 1) {
    if (!(fetches & bit)) continue;
    auto it = node.pending.find(bit);
    if (it == node.pending.end()) continue;
    std::vector<Reply> replies = std::move(it->second.taken);
    for (auto& c : it->second.calls) {
      const int left = std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0));
      replies.push_back(c.wait(left));
    }
    node.pending.erase(it);
    if (bit == kText && !replies.empty() && replyVariant(replies.front())) {
      readTextToCount(node, replies, until);
    } else if (bit == kActions && !replies.empty() && replyVariant(replies.front())) {
      const int timeoutMs = std::max(1, static_cast<int>((until - monotonicSeconds()) * 1000.0));
      readActionsOneByOne(node, replies, readsKeyBindings(node, timeoutMs), until);
    } else {
      absorb(node, bit, std::move(replies));
    }
    waited = true;
  }
  if (waited) AtspiBus::instance().pump();
}

namespace {

int64_t actionCount(const Reply& count) {
  auto n = replyVariant(count);
  return n && n->i ? std::clamp<int64_t>(*n->i, 0, kMostActions) : 0;
}

std::vector<PendingCall> sendActionNameReads(const ObjectRef& object, int64_t actions, bool withKeyBindings,
                                             int timeoutMs) {
  std::vector<PendingCall> calls;
  for (int32_t i = 0; i < actions; ++i) {
    calls.push_back(AtspiBus::instance().send(std::move(Call(object, kIfaceAction, "GetName").i32(i)), timeoutMs));
    if (withKeyBindings) {
      calls.push_back(
          AtspiBus::instance().send(std::move(Call(object, kIfaceAction, "GetKeyBinding").i32(i)), timeoutMs));
    }
  }
  return calls;
}

// The text up to a character count just read; none for an empty text or a
// count that is no length.
std::optional<PendingCall> sendTextRead(const ObjectRef& object, const PropValue& count, int timeoutMs) {
  if (!count.i || *count.i <= 0 || *count.i > INT32_MAX) return std::nullopt;
  return AtspiBus::instance().send(
      std::move(Call(object, kIfaceText, "GetText").i32(0).i32(static_cast<int32_t>(*count.i))), timeoutMs);
}

}  // namespace

void NodeStore::sendFollowUpReads(Node& node, int timeoutMs) {
  for (uint32_t bit : {uint32_t{kActions}, uint32_t{kText}}) {
    auto it = node.pending.find(bit);
    if (it == node.pending.end()) continue;
    PendingFetch& f = it->second;
    if (!f.countFirst || !f.taken.empty() || f.calls.size() != 1 || !f.calls.front().done()) continue;
    Reply first = f.calls.front().wait(0);
    f.calls.clear();
    // GetActions and GetText answer whole; only a count is followed by more reads.
    if (auto count = replyVariant(first)) {
      if (bit == kActions) {
        f.calls = sendActionNameReads(node.object, actionCount(first), readsKeyBindings(node, timeoutMs), timeoutMs);
      } else if (auto read = sendTextRead(node.object, *count, timeoutMs)) {
        f.calls.push_back(std::move(*read));
      }
    }
    f.taken.push_back(std::move(first));
  }
}

bool NodeStore::awaitsFollowUp(const Node& node) const {
  for (uint32_t bit : {uint32_t{kActions}, uint32_t{kText}}) {
    auto it = node.pending.find(bit);
    if (it != node.pending.end() && it->second.countFirst && it->second.taken.empty()) return true;
  }
  return false;
}

void NodeStore::readTextToCount(Node& node, std::vector<Reply>& replies, double until) {
  auto count = replyVariant(replies.front());
  if (replies.size() == 1) {
    const int timeoutMs = std::max(1, static_cast<int>((until - monotonicSeconds()) * 1000.0));
    if (auto read = sendTextRead(node.object, *count, timeoutMs)) {
      replies.push_back(read->wait(std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0))));
    }
  }
  if (replies.size() == 1) {
    // Nothing to read: an empty text, or a count no text can have.
    if (!count->i || *count->i != 0) {
      node.errors[kText] = "org.freedesktop.DBus.Error.InvalidSignature";
      node.have &= ~kText;
      return;
    }
    node.errors[kText].clear();
    node.text = std::string();
    if (!(node.have & ~kStaticFetches)) node.fetchedAt = monotonicSeconds();
    node.have |= kText;
    return;
  }
  std::vector<Reply> text;
  text.push_back(std::move(replies.back()));
  absorb(node, kText, std::move(text));
}

bool NodeStore::readsKeyBindings(const Node& node, int timeoutMs) const {
  // Until the role is known, any object may be a menu item.
  if (!(node.have & kRole) || isMenuRole(node.role)) return true;
  if (!planOf_) return true;
  const CallPlan plan = planOf_(node.object.bus, timeoutMs);
  return !(plan.keyBindingsOfMenusOnly || plan.menuKeyBindingsOnly);
}

void NodeStore::readActionsOneByOne(Node& node, std::vector<Reply>& replies, bool withKeyBindings, double until) {
  const int64_t actions = actionCount(replies.front());
  if (replies.size() == 1) {
    const int timeoutMs = std::max(1, static_cast<int>((until - monotonicSeconds()) * 1000.0));
    for (auto& c : sendActionNameReads(node.object, actions, withKeyBindings, timeoutMs)) {
      replies.push_back(c.wait(std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0))));
    }
  }
  // The reads may have gone out before the role was known: their number
  // tells whether key bindings came with the names.
  const size_t stride = replies.size() == static_cast<size_t>(1 + 2 * actions) ? 2 : 1;
  std::vector<std::vector<std::string>> read;
  std::string error;
  for (size_t i = 1; i + stride - 1 < replies.size(); i += stride) {
    const Reply& name = replies[i];
    std::string binding = stride == 2 ? replyString(replies[i + 1]).value_or("") : "";
    if (!name.ok()) error = name.errorName();
    // As GetActions gives them: name, description, key binding.
    read.push_back({replyString(name).value_or(""), "", std::move(binding)});
  }
  node.errors[kActions] = error;
  if (!error.empty()) {
    node.have &= ~kActions;
    return;
  }
  node.actions = std::move(read);
  if (!(node.have & ~kStaticFetches)) node.fetchedAt = monotonicSeconds();
  node.have |= kActions;
}

void NodeStore::forget(Node& node, uint32_t fetches) {
  // A parent read with the properties is as old as they are.
  if (fetches & kProps) fetches |= kParent;
  node.have &= ~(fetches & ~kStaticFetches);
  node.refused &= ~(fetches & ~kStaticFetches);
  node.answered.clear();
}

uint32_t NodeStore::noteListedUnder(Node& node, const ObjectRef& parent, int timeoutMs) {
  const size_t lister = ObjectRefHash{}(parent) | 1;
  const bool moved = node.listedUnder != 0 && node.listedUnder != lister;
  node.listedUnder = lister;
  if (!moved || !planOf_ || !planOf_(node.object.bus, timeoutMs).pathsReused) return 0;
  const uint32_t fixed = node.have & kStaticFetches;
  node.have &= ~kStaticFetches;
  return fixed;
}

void NodeStore::forgetAnnounced(Node& node, uint32_t fetches) {
  if (fetches & kProps) fetches |= kParent;
  forget(node, fetches);
  for (uint32_t bit = 1; bit <= kLastFetch; bit <<= 1) {
    if ((fetches & bit) && !(bit & kStaticFetches)) node.pending.erase(bit);
  }
}

Node* NodeStore::find(const ObjectRef& object) {
  auto it = nodes_.find(keyOf(object));
  return it == nodes_.end() ? nullptr : &it->second;
}

void NodeStore::forgetSubtree(const ObjectRef& root, uint32_t fetches) {
  std::vector<ObjectRef> queue{root};
  std::set<std::string> seen;
  while (!queue.empty()) {
    ObjectRef ref = std::move(queue.back());
    queue.pop_back();
    Node* n = find(ref);
    if (!n || !seen.insert(n->object.path).second) continue;
    // The children held are those read before: the ones that may be stale.
    for (const auto& c : n->children) queue.push_back(c);
    forgetAnnounced(*n, fetches);
  }
}

void NodeStore::forgetApplication(const std::string& bus, uint32_t fetches) {
  for (Node* n : nodesOf(bus)) forgetAnnounced(*n, fetches);
}

std::vector<Node*> NodeStore::nodesOf(const std::string& bus) {
  std::vector<Node*> out;
  for (auto& [key, n] : nodes_) {
    if (n.object.bus == bus) out.push_back(&n);
  }
  return out;
}

bool NodeStore::extentsCurrent(const Node& node) const { return node.extentsEpoch == geometryOf(node.object.bus); }

void NodeStore::clear() { nodes_.clear(); }

void NodeStore::clearExcept(const std::string& bus) {
  std::erase_if(nodes_, [&](const auto& entry) { return entry.second.object.bus != bus; });
}

void NodeStore::trim() {
  if (nodes_.size() < kMaxNodes / 2) return;
  double now = monotonicSeconds();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (now - it->second.touched > kIdleSeconds || nodes_.size() > kMaxNodes) {
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
}

void NodeStore::absorb(Node& node, uint32_t fetch, std::vector<Reply> replies) {
  if (replies.empty()) return;
  const Reply& r = replies.front();
  node.errors[fetch] = r.errorName();
  if (!r.ok()) {
    node.have &= ~fetch;
    if (isRefusal(r.errorName()) && !(fetch & kStaticFetches)) node.refused |= fetch;
    return;
  }
  const bool single = replies.size() > 1;
  bool ok = true;
  bool parentToo = false;
  switch (fetch) {
    case kProps: {
      std::string error;
      // Name, description and child count: a live object answers all three.
      auto props = single ? propertiesOf(replies, kAccessibleProperties, 3, 3, &error) : replyProperties(r);
      if (!props) {
        if (!error.empty()) node.errors[fetch] = error;
        node.have &= ~fetch;
        return;
      }
      auto& p = *props;
      node.name = p["Name"].s.value_or("");
      node.description = p["Description"].s.value_or("");
      node.accessibleId = p["AccessibleId"].s.value_or("");
      node.childCount = static_cast<int>(p["ChildCount"].i.value_or(-1));
      node.attributes = p["Attributes"].map.value_or(std::map<std::string, std::string>{});
      if (single && replies.size() > 3) {
        node.attributes = replyStringMap(replies[3]).value_or(std::map<std::string, std::string>{});
      }
      if (!single) {
        node.parent = p["Parent"].ref;
        parentToo = true;
      }
      break;
    }
    case kParent: {
      auto v = replyVariant(r);
      ok = v.has_value();
      if (v) node.parent = v->ref;
      break;
    }
    case kRole: {
      auto v = replyU32(r);
      ok = v.has_value();
      node.role = v.value_or(0);
      break;
    }
    case kState: {
      auto v = replyStates(r);
      ok = v.has_value();
      node.states = v.value_or(0);
      break;
    }
    case kIfaces: {
      auto v = replyStrings(r);
      ok = v.has_value();
      node.ifaces = 0;
      for (const auto& n : v.value_or(std::vector<std::string>{})) node.ifaces |= ifaceBit(n);
      break;
    }
    case kExtents: {
      auto v = replyInts(r);
      if (v && v->size() == 4) {
        node.extents = std::array<int32_t, 4>{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
      } else {
        node.extents.reset();
        ok = false;
      }
      break;
    }
    case kChildren: {
      auto v = replyObjectRefs(r);
      ok = v.has_value();
      node.children = v.value_or(std::vector<ObjectRef>{});
      break;
    }
    case kText: {
      node.text = replyString(r);
      ok = node.text.has_value();
      break;
    }
    case kValue: {
      std::string error;
      auto props = single ? propertiesOf(replies, kValueProperties, 4, 1, &error) : replyProperties(r);
      if (!props) {
        if (!error.empty()) node.errors[fetch] = error;
        node.have &= ~fetch;
        return;
      }
      auto& p = *props;
      node.current = p["CurrentValue"].d;
      node.minimum = p["MinimumValue"].d;
      node.maximum = p["MaximumValue"].d;
      node.step = p["MinimumIncrement"].d;
      break;
    }
    case kActions: {
      auto v = replyStringTriples(r);
      ok = v.has_value();
      node.actions = v.value_or(std::vector<std::vector<std::string>>{});
      break;
    }
    default: {
      auto v = replyStringMap(r);
      ok = v.has_value();
      node.document = v.value_or(std::map<std::string, std::string>{});
      break;
    }
  }
  if (!ok) {
    node.errors[fetch] = "org.freedesktop.DBus.Error.InvalidSignature";
    node.have &= ~fetch;
    return;
  }
  if (!(fetch & kStaticFetches) && !(node.have & ~kStaticFetches)) node.fetchedAt = monotonicSeconds();
  node.have |= fetch;
  if (parentToo) {
    node.have |= kParent;
    node.errors.erase(kParent);
  }
  promoteTopLevel(node);
}

void NodeStore::promoteTopLevel(Node& node) {
  if ((node.have & (kRole | kParent)) != (kRole | kParent) || !node.parent ||
      node.parent->path != kRootPath || node.object.path == kRootPath) {
    return;
  }
  // Qt gives a top-level widget that is neither a main window nor a dialog
  // (qt5ct's) the role of a filler; an application's top-level objects are
  // its windows.
  if (node.role == ATSPI_ROLE_FILLER || node.role == ATSPI_ROLE_PANEL) node.role = ATSPI_ROLE_WINDOW;
}

}  // namespace tamsel::linuxdesk
