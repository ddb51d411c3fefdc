#include "main/binding/target_validation.h"

#include <string>

#include "main/ax/primitives.h"
#include "main/binding/context_capture.h"
#include "main/binding/target_resolution.h"
#include "main/binding/tokens.h"
#include "main/frame/failure.h"
#include "main/frame/request_fields.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::binding {

using platform::AXStatus;
using platform::Element;
using platform::Point;

namespace {

constexpr double kRaisePauseSeconds = 0.05;

std::optional<std::string> tokenOf(const Json& request) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find("targetToken");
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> windowIdOf(const Json& request) { return optionalIntegerField(request, "windowId"); }

Failure changed() { return fail("TARGET_CHANGED"); }
Failure unverifiable() { return fail("TARGET_UNVERIFIABLE"); }

// An explicit element wins over a point, and a point over the focus. A hit is promoted with
// actionable(), as when binding, since otherwise the text inside a bound button would not equal
// the button.
std::optional<Element> resolveCurrent(platform::Pid pid, const std::optional<Element>& element,
                                      const std::optional<Point>& point) {
  if (element) return element;
  Element app = ax::appElement(pid);
  if (point) {
    Element hit;
    if (platform::ax().elementAtPosition(app, static_cast<float>(point->x), static_cast<float>(point->y),
                                         &hit) != AXStatus::Success ||
        !hit) {
      return std::nullopt;
    }
    return actionable(hit);
  }
  return ax::elementOf(ax::attr(app, "AXFocusedUIElement"));
}

/// Removes the token from the digest tables on every way out.
class ForgetOnExit {
 public:
  explicit ForgetOnExit(std::string token) : token_(std::move(token)) {}
  ~ForgetOnExit() { forgetBinding(token_); }
  ForgetOnExit(const ForgetOnExit&) = delete;
  ForgetOnExit& operator=(const ForgetOnExit&) = delete;

 private:
  std::string token_;
};

}  // namespace

void validateTarget(const Json& request, platform::Pid pid, const std::optional<Element>& element,
                    const std::optional<Point>& point) {
  std::optional<std::string> token = tokenOf(request);
  if (!token) return;
  auto& tables = bindingTables();
  auto boundIt = tables.boundTargets.find(*token);
  if (boundIt == tables.boundTargets.end()) throw changed();
  // Taken out and erased before the checks that follow, so a second request with the same token
  // finds nothing, whatever the outcome here.
  BoundTarget bound = std::move(boundIt->second);
  tables.boundTargets.erase(boundIt);
  if (!tables.targetBindings.count(*token)) throw changed();
  ForgetOnExit forget(*token);

  // A request without a window id fails as well, because an empty optional never equals a number.
  if (windowIdOf(request) != bound.windowId) throw changed();

  std::optional<Element> current = resolveCurrent(pid, element, point);
  if (!current) throw unverifiable();
  if (!ax::alive(*current)) throw unverifiable();
  std::optional<Element> window = observe::targetWindow(*current);
  std::optional<int64_t> windowNumber = window ? observe::targetWindowId(pid, *window) : std::nullopt;
  if (!windowNumber) throw unverifiable();
  if (!(*current == bound.element) || !(*window == bound.window) || *windowNumber != bound.windowId) {
    throw changed();
  }

  Json description = describeTarget(*current);
  const std::string currentRole = description.value("role", "");
  if ((currentRole == "AXTextField" || currentRole == "AXTextArea") && description["valueReadable"] != true) {
    throw unverifiable();
  }

  std::optional<ContextAccumulator> context;
  // Context is captured only if the binding had it, since the digest must be built from the same
  // kinds of facts to match. An incomplete capture proves nothing either way, hence unverifiable,
  // not changed.
  if (bound.includeContext) {
    context = captureContext(*window, pid, *current);
    if (!context->complete) throw unverifiable();
  }
  std::optional<std::string> digest =
      bindingFacts(*current, pid, bound.windowId, context ? &*context : nullptr);
  if (!digest) throw unverifiable();
  consumeBinding(*token, *digest, platform::clock().uptime());

  // The capture and digest take time in which the focus, or what lies under the point, can move,
  // so both are resolved once more. The token is already used up, and a failure here does not
  // bring it back. An element given by the caller needs no second look.
  if (!element) {
    std::optional<Element> again = resolveCurrent(pid, element, point);
    if (!again) throw unverifiable();
    if (!(*again == *current)) throw changed();
  }
}

void raiseBoundWindow(const Json& request) {
  std::optional<std::string> token = tokenOf(request);
  if (!token) return;
  auto& tables = bindingTables();
  auto it = tables.boundTargets.find(*token);
  if (it == tables.boundTargets.end() || windowIdOf(request) != it->second.windowId) throw changed();
  if (ax::perform(it->second.window, "AXRaise") != AXStatus::Success) throw unverifiable();
  platform::clock().sleep(kRaisePauseSeconds);
}

void refuseDeadToken(const Json& request) {
  std::optional<std::string> token = tokenOf(request);
  if (!token) return;
  auto& tables = bindingTables();
  auto issued = tables.targetBindingIssued.find(*token);
  if (!tables.targetBindings.count(*token) || issued == tables.targetBindingIssued.end() ||
      platform::clock().uptime() - issued->second > TOKEN_LIFETIME_SECONDS)
    throw changed();
  auto bound = tables.boundTargets.find(*token);
  if (bound != tables.boundTargets.end() && windowIdOf(request) != bound->second.windowId) throw changed();
}

}  // namespace tamsel::binding
