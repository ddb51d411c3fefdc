#include "main/binding/target_resolution.h"

#include "main/apps/running_apps.h"
#include "main/apps/window_list.h"
#include "main/ax/deadline.h"
#include "main/ax/page_origin.h"
#include "main/ax/primitives.h"
#include "main/binding/context_accumulator.h"
#include "main/binding/context_capture.h"
#include "main/binding/tokens.h"
#include "main/frame/failure.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::binding {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Point;
using platform::Rect;
using platform::Value;

const std::unordered_set<std::string> PRESSABLE_ROLES = {
    "AXButton",   "AXLink",        "AXMenuItem", "AXMenuButton",        "AXPopUpButton",
    "AXCheckBox", "AXRadioButton", "AXTab",      "AXDisclosureTriangle"};

namespace {

const std::unordered_set<std::string> kSmallContentRoles = {"AXStaticText", "AXImage", "AXGroup"};
// Counts parents, not pressable candidates: a text inside a group inside a button is promoted at
// the second step, while a button five levels up is not reached.
constexpr int kActionableClimb = 4;
constexpr float kSystemWideHitTimeout = 1.0f;
constexpr int64_t kConfirmationTextBytes = 65536;

// A missing or non-numeric part reads as 0 instead of failing, so an incomplete frame still yields
// a rectangle to test.
bool inFrame(const Json& frame, Point p) {
  if (!frame.is_object()) return false;
  auto part = [&](const char* key) -> double {
    auto it = frame.find(key);
    return it != frame.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  return Rect{{part("x"), part("y")}, {part("w"), part("h")}}.contains(p);
}

/// Whether the point lies in one of the application's on-screen windows or
/// in its menu bar.
bool pointIsApps(Pid pid, const Element& app, Point point) {
  // Only this application's windows are asked, so one that another application covers at this
  // point still counts.
  for (const Json& w : apps::cgWindows(pid)) {
    auto on = w.find("onScreen");
    if (on != w.end() && on->is_boolean() && on->get<bool>() && w.contains("frame") &&
        inFrame(w["frame"], point)) {
      return true;
    }
  }
  // The menu bar is not expected among the frames above, so it is asked for separately; if its
  // frame cannot be read, the point counts as not the application's.
  if (std::optional<Element> bar = ax::elementOf(ax::attr(app, "AXMenuBar"))) {
    if (std::optional<Rect> f = ax::frame(*bar)) return f->contains(point);
  }
  return false;
}

// Describes the element without a token or digest, so nothing in this reply can be sent back as a
// binding.
Json unboundReply(const Element& element, Pid pid, const Json& description) {
  Json reply{{"pid", pid},
             {"owner", apps::appName(pid)},
             {"element", description},
             {"bindingUnavailable", "TARGET_UNVERIFIABLE"}};
  if (std::optional<std::string> url = ax::pageOriginOf(element)) reply["url"] = *url;
  return reply;
}

// Issuing and forgetting tokens leaves boundTargets alone, so entries whose token is gone are
// dropped here. For instance, the 129th live token evicts the oldest one, and this removes the
// element and window kept for it.
void pruneBoundTargets() {
  auto& t = bindingTables();
  std::erase_if(t.boundTargets, [&](const auto& entry) { return !t.targetBindings.count(entry.first); });
}

}  // namespace

// When no pressable ancestor turns up, the original element is returned, not the last ancestor
// visited. An ancestor with an unreadable role is stepped over.
Element actionable(const Element& element) {
  std::optional<std::string> role = ax::string(element, "AXRole");
  if (!role || !kSmallContentRoles.count(*role)) return element;
  Element current = element;
  for (int step = 0; step < kActionableClimb; ++step) {
    std::optional<Element> parent = ax::elementOf(ax::attr(current, "AXParent"));
    if (!parent) return element;
    current = *parent;
    std::optional<std::string> parentRole = ax::string(current, "AXRole");
    if (parentRole && PRESSABLE_ROLES.count(*parentRole)) return current;
  }
  return element;
}

// Takes the first match, so it relies on the list running from front to back. A window is skipped
// for its visibility, alpha or layer only when that field is known; a window with no owner is
// passed over for the one behind it.
std::optional<WindowOwner> windowOwnerAt(Point point) {
  std::optional<std::vector<platform::WindowInfo>> list = platform::windowServer().windowList(true);
  if (!list) return std::nullopt;
  for (const platform::WindowInfo& w : *list) {
    // The list holds off-screen windows too; only what is shown can be under the point.
    if (w.onScreen == false) continue;
    if (w.alpha && *w.alpha <= 0) continue;
    if (w.layer && *w.layer != 0) continue;
    Rect bounds = w.bounds.value_or(Rect{});
    if (!bounds.contains(point) || !w.ownerPid) continue;
    return WindowOwner{*w.ownerPid, w.ownerName ? *w.ownerName : apps::appName(*w.ownerPid)};
  }
  return std::nullopt;
}

std::optional<Receiver> receiverAt(Point point) {
  platform::Accessibility& a = platform::ax();
  // Once a call of this request went unanswered the window server answers
  // alone: asking the silent application again would cost another wait.
  if (!ax::requestReads().timedOut) {
    Element systemWide = a.systemWideElement();
    a.setMessagingTimeout(systemWide, kSystemWideHitTimeout);
    Element hit;
    AXStatus status =
        a.elementAtPosition(systemWide, static_cast<float>(point.x), static_cast<float>(point.y), &hit);
    ax::noteRead(status);
    if (status == AXStatus::Success && hit) {
      Pid pid = 0;
      if (a.pidOf(hit, &pid) == AXStatus::Success && pid > 0) return Receiver{pid, hit};
    }
  }
  if (std::optional<WindowOwner> owner = windowOwnerAt(point)) return Receiver{owner->pid, std::nullopt};
  return std::nullopt;
}

void requireOwnPoint(Pid pid, Point point) {
  std::optional<Receiver> receiver = receiverAt(point);
  if (!receiver) throw fail("POINT_OUTSIDE_APP", "nothing at the point", Json{{"owner", ""}});
  if (receiver->pid != pid) {
    std::string name = apps::appName(receiver->pid);
    throw fail("POINT_OUTSIDE_APP", "the point is over " + name, Json{{"owner", name}});
  }
}

Json target(Pid pid, std::optional<Point> point, std::optional<int64_t> windowId, bool includeContext) {
  Element app = ax::appElement(pid);
  if (!point) {
    std::optional<Element> focused = ax::elementOf(ax::attr(app, "AXFocusedUIElement"));
    if (!focused)
      return Json{{"pid", pid}, {"owner", apps::appName(pid)}, {"element", Json{{"unknown", true}}}};
    // The focused element is bound as it is; only a hit from a point goes through actionable().
    return bindTarget(*focused, pid, windowId, includeContext);
  }
  if (!pointIsApps(pid, app, *point)) {
    std::optional<Receiver> receiver = receiverAt(*point);
    // Without a window list "nothing there" would be a guess, not an answer.
    if (!receiver && !platform::windowServer().windowList(true))
      throw fail("TARGET_UNVERIFIABLE", "the window server does not answer");
    // A pid of 0 with an empty owner says that the window server answered and nothing was found at
    // the point.
    if (!receiver) return Json{{"pid", 0}, {"owner", ""}};
    return Json{{"pid", receiver->pid}, {"owner", apps::appName(receiver->pid)}};
  }
  Element hit;
  if (platform::ax().elementAtPosition(app, static_cast<float>(point->x), static_cast<float>(point->y),
                                       &hit) != AXStatus::Success ||
      !hit) {
    // The point is the application's but no element was hit, so the reply has neither element nor
    // token.
    return Json{{"pid", pid}, {"owner", apps::appName(pid)}};
  }
  return bindTarget(actionable(hit), pid, windowId, includeContext);
}

Json bindTarget(const Element& element, Pid pid, std::optional<int64_t> requestedWindow,
                bool includeContext) {
  Json description = describeTarget(element);
  std::optional<Element> window = observe::targetWindow(element);
  std::optional<int64_t> windowNumber = window ? observe::targetWindowId(pid, *window) : std::nullopt;
  // Comes before the window comparison, so an element without a window number gets the unbound
  // reply even when a window was requested.
  if (!windowNumber) return unboundReply(element, pid, description);
  // Thrown before any capture or token, so a mismatch leaves the tables untouched.
  if (requestedWindow && *requestedWindow != *windowNumber) throw fail("TARGET_CHANGED");

  std::optional<ContextAccumulator> context;
  if (includeContext) context = captureContext(*window, pid, element);
  std::optional<std::string> digest =
      bindingFacts(element, pid, *windowNumber, context ? &*context : nullptr);
  if (!digest) return unboundReply(element, pid, description);

  // Uses the uptime clock that validateTarget() also reads, because the token's age is the
  // difference of the two.
  std::string token = issueBinding(*digest, platform::clock().uptime());
  pruneBoundTargets();
  bindingTables().boundTargets[token] = BoundTarget{element, *window, *windowNumber, includeContext};

  Json reply{{"pid", pid},
             {"owner", apps::appName(pid)},
             {"windowId", *windowNumber},
             {"targetIdentity", identityText(element)},
             {"targetToken", token},
             {"targetDigest", *digest}};
  if (context) {
    reply["contextEditableCount"] = context->editableCount;
    reply["contextScope"] = context->scope;
    reply["contextComplete"] = context->complete;
    reply["contextTruncated"] = context->truncated;
    reply["confirmationFields"] = context->fields;
    // Password fields are marked "secure" in the description, and this test keeps their value from
    // being read here.
    if (!description.contains("secure")) {
      std::optional<Value> value = ax::attr(element, "AXValue");
      if (value && value->isString()) {
        const std::string& whole = *value->asString();
        // The description holds only the start of the value, so it is read again in full and cut
        // at 65536 bytes. Comparing the cut with the whole sets the two flags, which are always
        // opposites.
        std::string kept = ContextAccumulator::prefix(whole, kConfirmationTextBytes);
        description["confirmationTextComplete"] = kept == whole;
        description["confirmationTextTruncated"] = kept != whole;
        description["confirmationText"] = std::move(kept);
      }
    }
  }
  // Moved in last because the confirmation text is still being added to the description above.
  reply["element"] = std::move(description);
  if (std::optional<std::string> url = ax::pageOriginOf(element)) reply["url"] = *url;
  return reply;
}

}  // namespace tamsel::binding
