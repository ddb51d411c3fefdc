// Finding an application's focused object where its toolkit offers no Collection to ask.
#include "platform/linux/atspi/focus_search.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <vector>

#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

// GTK 4 nests a focused entry some twenty levels below its window.
constexpr int kMaxDepth = 40;
constexpr size_t kMaxNodes = 3000;

bool shown(const Node& n) {
  return hasState(n.states, ATSPI_STATE_SHOWING) || hasState(n.states, ATSPI_STATE_VISIBLE);
}

}  // namespace

std::optional<ObjectRef> searchFocused(ObjectReader& reader, Node& app, int timeoutMs) {
  std::vector<Node*> level;
  for (const ObjectRef& w : reader.liveChildren(app, timeoutMs)) {
    if (!w.isNull()) level.push_back(&reader.store().get(w));
  }
  // Focus is always read afresh: it moves without the facts held saying so.
  for (Node* w : level) reader.store().forget(*w, kState);
  reader.fetchMany(level, kRole | kState, timeoutMs);
  std::erase_if(level, [](Node* w) { return !isWindowRole(w->role) || !hasState(w->states, ATSPI_STATE_ACTIVE); });
  size_t visited = level.size();
  for (int depth = 0; depth < kMaxDepth && !level.empty(); ++depth) {
    for (Node* n : level) {
      if (hasState(n->states, ATSPI_STATE_FOCUSED) && depth > 0) return n->object;
    }
    // No focus lies below what is not shown, nor among a list's many rows.
    std::erase_if(level, [](Node* n) { return !shown(*n) || hasState(n->states, ATSPI_STATE_MANAGES_DESCENDANTS); });
    for (Node* parent : level) {
      reader.store().fill(*parent, kProps, timeoutMs);
      if (!reader.store().childlessByCount(*parent)) reader.store().send(*parent, kChildren | kProps, timeoutMs);
    }
    std::vector<Node*> next;
    for (Node* parent : level) {
      for (const ObjectRef& c : reader.liveChildren(*parent, timeoutMs)) {
        if (c.isNull() || visited + next.size() >= kMaxNodes) continue;
        next.push_back(&reader.store().get(c));
      }
    }
    for (Node* k : next) reader.store().forget(*k, kState);
    reader.fetchMany(next, kRole | kState, timeoutMs);
    visited += next.size();
    level = std::move(next);
  }
  return std::nullopt;
}

}  // namespace tamsel::linuxdesk
