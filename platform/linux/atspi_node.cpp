/*
 * Asks applications for facts about their accessible objects over D-Bus and keeps the answers in
 * one Node per object. Facts are fetched in two steps: send queues a call for each wanted bit, and
 * collect waits for the replies and has absorb decode them into the node's fields. A field is
 * current only while its bit is set in have; after a failure or forget the old value may still be
 * there. clear and trim destroy nodes, so a reference from get must not be used after them.
 */
#include "platform/linux/atspi_node.h"

#include <algorithm>

#include "platform/linux/atspi_vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

constexpr size_t kMaxNodes = 20000;
constexpr double kIdleSeconds = 10.0;

// A newline cannot occur in a bus name or an object path, so two different pairs never share a
// key.
std::string keyOf(const ObjectRef& o) { return o.bus + '\n' + o.path; }

Call callFor(const ObjectRef& o, uint32_t fetch) {
  switch (fetch) {
    case kProps:
      return std::move(Call(o, kIfaceProperties, "GetAll").str(kIfaceAccessible));
    case kRole:
      return Call(o, kIfaceAccessible, "GetRole");
    case kState:
      return Call(o, kIfaceAccessible, "GetState");
    case kIfaces:
      return Call(o, kIfaceAccessible, "GetInterfaces");
    case kExtents:
      return std::move(Call(o, kIfaceComponent, "GetExtents").u32(0));
    case kChildren:
      return Call(o, kIfaceAccessible, "GetChildren");
    case kText:
      // An end offset of -1 asks for the text up to its end.
      return std::move(Call(o, kIfaceText, "GetText").i32(0).i32(-1));
    case kValue:
      return std::move(Call(o, kIfaceProperties, "GetAll").str(kIfaceValue));
    case kActions:
      return Call(o, kIfaceAction, "GetActions");
    default:
      return Call(o, kIfaceDocument, "GetAttributes");
  }
}

}  // namespace

// Looking a node up also refreshes touched, which is what trim measures idleness by.
Node& NodeStore::get(const ObjectRef& object) {
  auto [it, inserted] = nodes_.try_emplace(keyOf(object));
  if (inserted) it->second.object = object;
  it->second.touched = monotonicSeconds();
  return it->second;
}

void NodeStore::send(Node& node, uint32_t fetches, int timeoutMs) {
  // The walk ends at kDocument, here and in collect, so a fetch bit above it would be skipped
  // without an error. A bit already held or in flight is not sent again; a refresh needs forget
  // first.
  for (uint32_t bit = 1; bit <= kDocument; bit <<= 1) {
    if (!(fetches & bit) || (node.have & bit) || node.pending.count(bit)) continue;
    node.pending.emplace(bit, AtspiBus::instance().send(callFor(node.object, bit), timeoutMs));
  }
}

void NodeStore::collect(Node& node, uint32_t fetches, double until) {
  bool waited = false;
  for (uint32_t bit = 1; bit <= kDocument; bit <<= 1) {
    if (!(fetches & bit)) continue;
    auto it = node.pending.find(bit);
    if (it == node.pending.end()) continue;
    // All replies share one deadline: with 500 ms left and a first reply that takes 300 ms, the
    // next wait gets 200 ms. A deadline already past gives 0, not a negative wait.
    const int left = std::max(0, static_cast<int>((until - monotonicSeconds()) * 1000.0));
    Reply r = it->second.wait(left);
    // The entry goes even when the wait failed, so that a later send can ask again.
    node.pending.erase(it);
    absorb(node, bit, std::move(r));
    waited = true;
  }
  if (waited) AtspiBus::instance().pump();
}

// Static facts stay held even when named in fetches, whereas answered is emptied whatever the
// fetches are.
void NodeStore::forget(Node& node, uint32_t fetches) {
  node.have &= ~(fetches & ~kStaticFetches);
  node.answered.clear();
}

void NodeStore::clear() { nodes_.clear(); }

void NodeStore::trim() {
  if (nodes_.size() < kMaxNodes / 2) return;
  double now = monotonicSeconds();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // Below 10000 nodes nothing is dropped; from there on idle ones go. Above 20000 even fresh
    // nodes go, in map order, until the size is back at the limit: of 20003 fresh nodes the first
    // three are erased.
    if (now - it->second.touched > kIdleSeconds || nodes_.size() > kMaxNodes) {
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
}

void NodeStore::absorb(Node& node, uint32_t fetch, Reply r) {
  node.errors[fetch] = r.errorName();
  if (!r.ok()) {
    node.have &= ~fetch;
    return;
  }
  bool ok = true;
  switch (fetch) {
    case kProps: {
      auto props = replyProperties(r);
      if (!props) {
        ok = false;
        break;
      }
      auto& p = *props;
      node.name = p["Name"].s.value_or("");
      node.description = p["Description"].s.value_or("");
      node.accessibleId = p["AccessibleId"].s.value_or("");
      node.parent = p["Parent"].ref;
      // -1 means the count was not given, as distinct from 0 children.
      node.childCount = static_cast<int>(p["ChildCount"].i.value_or(-1));
      node.attributes = p["Attributes"].map.value_or(std::map<std::string, std::string>{});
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
      auto props = replyProperties(r);
      if (!props) {
        ok = false;
        break;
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
    // A reply of the wrong shape is recorded like a failed call, so a reader of errors sees why
    // the fact is missing.
    node.errors[fetch] = "org.freedesktop.DBus.Error.InvalidSignature";
    node.have &= ~fetch;
    return;
  }
  // Stamped only when no other changeable fact is held, so the age is that of the oldest one:
  // facts arriving at 5 s and 7 s leave fetchedAt at 5. The test must come before have gains the
  // new bit.
  if (!(fetch & kStaticFetches) && !(node.have & ~kStaticFetches)) node.fetchedAt = monotonicSeconds();
  node.have |= fetch;
}

}  // namespace tamsel::linuxdesk
