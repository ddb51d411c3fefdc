#include "main/input/press_set_text.h"

#include <algorithm>
#include <set>

#include "main/ax/primitives.h"
#include "main/binding/target_validation.h"
#include "main/binding/tokens.h"
#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/request_fields.h"
#include "main/frame/unanswered_calls.h"
#include "main/input/keyboard_text.h"
#include "main/input/modal_press.h"
#include "main/observe/snapshot.h"

namespace tamsel::input {

using platform::AXStatus;
using platform::Element;
using platform::Pid;

namespace {

constexpr const char* kPressCandidates[] = {"AXPress", "AXConfirm", "AXPick", "AXShowMenu"};
constexpr const char* kVanishedMessage = "the element vanished while being pressed; observe again";
constexpr const char* kNotPressableMessage = "the element has no press action; use click with its frame";
constexpr const char* kSecureMessage = "a password field: the user types it";
constexpr const char* kNotFocusedMessage =
    "the field refuses the text and does not take the keyboard focus; nothing was changed";
constexpr const char* kTakesNoTextMessage =
    "the element takes no text: keys typed into it act on it (a space presses a button); nothing was changed";
// Steps up from the focused element that still count as inside the field.
constexpr int kMaxFocusClimb = 8;

// Controls that act on keys: text typed into one presses, toggles or follows it.
bool actsOnKeys(const std::string& role) {
  for (const char* r : {"AXButton", "AXCheckBox", "AXRadioButton", "AXLink", "AXMenuItem", "AXMenuBarItem",
                        "AXMenuButton", "AXDisclosureTriangle"}) {
    if (role == r) return true;
  }
  return false;
}

Element resolveLive(Pid pid, int64_t id, std::optional<int64_t> observation) {
  Element e = observe::element(pid, id, observation);
  if (!ax::alive(e)) throw observe::elementGone();
  return e;
}

/// Whether the process's keyboard focus is the field or inside it, so that
/// typed text lands there and in no other field.
bool focusIsIn(Pid pid, const Element& field) {
  std::optional<Element> current = ax::elementOf(ax::attr(ax::appElement(pid), "AXFocusedUIElement"));
  for (int step = 0; current && step <= kMaxFocusClimb; ++step) {
    if (*current == field) return true;
    current = ax::elementOf(ax::attr(*current, "AXParent"));
  }
  return false;
}

}  // namespace

Json press(Pid pid, int64_t id, std::optional<int64_t> observation, const Json& request) {
  Element e = resolveLive(pid, id, observation);
  const std::vector<std::string> offered = ax::actions(e);
  // A bound request is checked once, right before its first call; a call
  // refused before it reached the app lets it go on as an unbound one would,
  // on the target it has just checked.
  bool checked = false;
  auto checkTarget = [&] {
    if (!checked) binding::validateTarget(request, pid, e, std::nullopt);
    checked = true;
  };
  for (const char* candidate : kPressCandidates) {
    if (std::find(offered.begin(), offered.end(), candidate) == offered.end()) continue;
    checkTarget();
    AXStatus status = ax::perform(e, candidate);
    if (status == AXStatus::Success) {
      checkPressLeftDialog(pid, integerField(request, "frontWatchMs", FRONT_WATCH_MS_DEFAULT), candidate);
      return Json{{"action", candidate}};
    }
    binding::refuseBoundReplayAfterDispatch(request, status);
    if (status == AXStatus::InvalidUIElement) throw fail("ELEMENT_GONE", kVanishedMessage);
  }
  checkTarget();
  AXStatus selected = ax::write(e, "AXSelected", platform::Value(true));
  if (selected == AXStatus::Success) return Json{{"action", "select"}};
  binding::refuseBoundReplayAfterDispatch(request, selected);
  AXStatus focused = ax::write(e, "AXFocused", platform::Value(true));
  if (focused == AXStatus::Success) return Json{{"action", "focus"}};
  binding::refuseBoundReplayAfterDispatch(request, focused);
  if (!ax::alive(e)) throw fail("ELEMENT_GONE", kVanishedMessage);
  throw fail("NOT_PRESSABLE", kNotPressableMessage);
}

Json setText(Pid pid, int64_t id, std::optional<int64_t> observation, const std::string& text,
             const Json& request) {
  Element e = resolveLive(pid, id, observation);
  if (ax::string(e, "AXSubrole") == "AXSecureTextField") throw fail("SECURE_FIELD", kSecureMessage);
  binding::validateTarget(request, pid, e, std::nullopt);
  // The value goes in without the focus: focusing may bring the window
  // forward, over the user's. Only typing needs the field focused.
  AXStatus written = ax::write(e, "AXValue", platform::Value(text));
  if (written == AXStatus::Success) return Json{{"method", "value"}};
  binding::refuseBoundReplayAfterDispatch(request, written);
  // A write that got no answer may still land: typing as well would enter the text twice.
  if (written == AXStatus::CannotComplete) throw unansweredChange();
  if (actsOnKeys(ax::string(e, "AXRole").value_or(""))) throw fail("NOT_EDITABLE", kTakesNoTextMessage);
  ax::write(e, "AXFocused", platform::Value(true));
  if (!focusIsIn(pid, e)) throw fail("NOT_EDITABLE", kNotFocusedMessage);
  typeText(pid, text);
  return Json{{"method", "typed"}};
}

}  // namespace tamsel::input
