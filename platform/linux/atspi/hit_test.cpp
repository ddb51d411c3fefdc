// Hit testing: the deepest object at a screen point, through the window in front there.
#include "platform/linux/atspi/hit_test.h"

#include <atspi/atspi-constants.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/linux/atspi/object_reader.h"

namespace tamsel::linuxdesk {
namespace {

using Face = AtspiElement::Face;

constexpr int kMaxHitDepth = 64;

}  // namespace

AXStatus objectAtPoint(ObjectReader& reader, const AtspiElement& el, float x, float y, Element* out) {
  if (!AtspiBus::instance().ensureConnected()) return AXStatus::CannotComplete;
  const int t = reader.timeoutMs(el);
  // The whole search costs one time-out; finding nothing where a call went
  // unanswered is no answer rather than an empty place.
  const CallBudget budget(t);
  const long long timeoutsBefore = busStats().timeouts;
  std::vector<ObjectRef> apps;
  if (el.face() == Face::SystemWide) {
    apps = reader.applications(t);
  } else {
    apps.push_back(ObjectRef{el.object().bus, kRootPath});
  }
  // Windows under the point; the active one wins, as it is in front.
  std::optional<ObjectRef> window;
  bool windowActive = false;
  for (const auto& app : apps) {
    Node& an = reader.store().get(app);
    reader.store().forget(an, kChildren);
    auto kids = reader.liveChildren(an, t);
    std::vector<Node*> nodes;
    for (auto& k : kids) nodes.push_back(&reader.store().get(k));
    for (Node* k : nodes) reader.store().forget(*k, kState | kExtents | kProps);
    reader.fetchMany(nodes, kRole | kState | kExtents | kProps, t);
    for (Node* k : nodes) {
      if (!isWindowRole(k->role) || !hasState(k->states, ATSPI_STATE_SHOWING)) continue;
      auto frame = reader.frameOf(AtspiElement(k->object, Face::Object), *k, t);
      if (!frame || !frame->contains(platform::Point{x, y})) continue;
      bool active = hasState(k->states, ATSPI_STATE_ACTIVE);
      if (!window || (active && !windowActive)) {
        window = k->object;
        windowActive = active;
      }
    }
  }
  if (!window) return busStats().timeouts != timeoutsBefore ? AXStatus::CannotComplete : AXStatus::NoValue;
  ObjectRef current = *window;
  // Toolkits that place objects relative to their window want the point so too.
  double qx = x, qy = y;
  uint32_t coordType = ATSPI_COORD_TYPE_SCREEN;
  Node& wn = reader.store().get(*window);
  if (reader.windowRelativeFrames(window->bus, t) && wn.extents) {
    if (auto f = reader.frameOf(AtspiElement(*window, Face::Object), wn, t)) {
      qx = x - f->origin.x + (*wn.extents)[0];
      qy = y - f->origin.y + (*wn.extents)[1];
    }
    coordType = ATSPI_COORD_TYPE_WINDOW;
  }
  for (int depth = 0; depth < kMaxHitDepth; ++depth) {
    Call c(current, kIfaceComponent, "GetAccessibleAtPoint");
    c.i32(static_cast<int32_t>(std::floor(qx))).i32(static_cast<int32_t>(std::floor(qy))).u32(coordType);
    auto next = replyObjectRef(AtspiBus::instance().call(std::move(c), t));
    if (!next || next->isNull() || *next == current) break;
    current = *next;
  }
  *out = makeElement(current);
  return AXStatus::Success;
}

}  // namespace tamsel::linuxdesk
