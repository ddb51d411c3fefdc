#include "main/semantic/semantic_verbs.h"

#include <algorithm>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/ax/refused_calls.h"
#include "main/binding/target_validation.h"
#include "main/binding/tokens.h"
#include "main/frame/failure.h"
#include "main/frame/request_fields.h"
#include "main/observe/element_state.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/role_sets.h"
#include "main/observe/snapshot.h"
#include "main/semantic/element_scrolling.h"
#include "main/semantic/option_selection.h"
#include "main/semantic/state_polling.h"
#include "platform/platform.h"

namespace tamsel::semantic {

using observe::Checked;
using platform::AXStatus;
using platform::Element;
using platform::Value;

long long budgetMs(const Json& request) {
  auto v = optionalIntegerField(request, "budgetMs");
  if (!v) return SEMANTIC_BUDGET_MS_DEFAULT;
  return std::clamp(*v, SEMANTIC_BUDGET_MS_MIN, SEMANTIC_BUDGET_MS_MAX);
}

long long intervalMs(const Json& request) {
  auto v = optionalIntegerField(request, "intervalMs");
  if (!v) return POLL_INTERVAL_MS_DEFAULT;
  return std::clamp(*v, POLL_INTERVAL_MS_MIN, POLL_INTERVAL_MS_MAX);
}

bool VerbContext::offers(const char* action) const {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

double VerbContext::deadline() const { return pollDeadline(); }

Json acted(const VerbContext& ctx, const std::string& how, bool verified, const Json& state) {
  Json reply{{"verb", ctx.verb},
             {"how", how},
             {"delivery", verified ? "delivered_verified" : "delivered_unverified"}};
  if (!state.is_null()) reply["state"] = state;
  return reply;
}

Json already(const VerbContext& ctx, const Json& state) {
  Json reply{{"verb", ctx.verb}, {"already", true}, {"delivery", "not_delivered"}, {"how", "none"}};
  if (!state.is_null()) reply["state"] = state;
  return reply;
}

void dispatched(const VerbContext& ctx, AXStatus status) {
  if (status == AXStatus::Success) return;
  binding::refuseBoundReplayAfterDispatch(ctx.request, status);
  if (status == AXStatus::InvalidUIElement)
    throw undelivered("ELEMENT_GONE", "the element vanished; observe again");
  if (ax::refusedBeforeSending(status)) {
    throw undelivered("NOT_SUPPORTED", "the app refused the action (" + std::to_string(platform::code(status)) +
                                           "); nothing was changed");
  }
  throw uncertain("ACTION_UNCERTAIN", "the app answered " + std::to_string(platform::code(status)) +
                                          " after the action was sent; observe before continuing");
}

namespace {

void validate(const VerbContext& ctx) {
  binding::validateTarget(ctx.request, ctx.pid, ctx.element, std::nullopt);
}

Json toggleVerb(const VerbContext& ctx) {
  if (!observe::TOGGLE_ROLES.count(ctx.role)) {
    throw undelivered("NOT_SUPPORTED", ctx.verb + " works on check boxes, switches and radio buttons");
  }
  auto current = observe::checkedState(ctx.role, ax::attr(ctx.element, "AXValue"));
  if (current != Checked::True && current != Checked::False) {
    throw undelivered("STATE_UNKNOWN", "the current state cannot be read; nothing was changed");
  }
  const bool on = current == Checked::True;
  const bool wanted = ctx.verb == "toggle" ? !on : ctx.verb == "check";
  if (ctx.role == "AXRadioButton" && !wanted) {
    throw undelivered("NOT_SUPPORTED", "a radio button is turned off by choosing another one");
  }
  if (on == wanted) return already(ctx, {{"checked", on}});

  const bool hasPress = ctx.offers("AXPress");
  const bool tab = ctx.subrole == "AXTabButton";
  if (!hasPress && (tab || !ax::settable(ctx.element, "AXValue"))) {
    throw undelivered("NOT_SUPPORTED", "this control can be neither pressed nor set");
  }
  validate(ctx);
  const std::string how = hasPress ? "AXPress" : "AXValue";
  dispatched(ctx, hasPress ? ax::perform(ctx.element, "AXPress")
                           : ax::write(ctx.element, "AXValue", Value(static_cast<int64_t>(wanted ? 1 : 0))));
  auto seen = pollState(ctx.deadline(), ctx.interval, checkedProbe(ctx.element, wanted));
  if (seen == false) {
    throw uncertain("STATE_NOT_REACHED",
                    "the control did not reach the wanted state; observe before continuing",
                    {{"state", {{"checked", !wanted}}}});
  }
  return acted(ctx, how, seen == true, {{"checked", wanted}});
}

Json expansionVerb(const VerbContext& ctx) {
  const bool wanted = ctx.verb == "expand";
  auto current = observe::liveExpanded(ctx.element);
  if (!current) throw undelivered("STATE_UNKNOWN", "whether it is open cannot be read; nothing was changed");
  if (*current == wanted) return already(ctx, {{"expanded", *current}});

  std::string how;
  if (ax::settable(ctx.element, "AXExpanded")) {
    how = "AXExpanded";
  } else if (ax::settable(ctx.element, "AXDisclosing")) {
    how = "AXDisclosing";
  } else if (ctx.offers("AXPress")) {
    how = "AXPress";
  } else {
    throw undelivered("NOT_SUPPORTED", "this element cannot be opened or closed");
  }
  validate(ctx);
  dispatched(ctx,
             how == "AXPress" ? ax::perform(ctx.element, how) : ax::write(ctx.element, how, Value(wanted)));
  auto seen = pollState(ctx.deadline(), ctx.interval, expandedProbe(ctx.element, wanted));
  if (seen == false)
    throw uncertain("STATE_NOT_REACHED", "it did not open or close as asked; observe before continuing");
  return acted(ctx, how, seen == true, {{"expanded", wanted}});
}

Json menuVerb(const VerbContext& ctx) {
  if (!ctx.offers("AXShowMenu")) throw undelivered("NOT_SUPPORTED", "this element has no menu");
  if (observe::openMenuNear(ctx.element, ctx.pid)) {
    throw undelivered("MENU_ALREADY_OPEN", "a menu is already open; deal with it first");
  }
  validate(ctx);
  dispatched(ctx, ax::perform(ctx.element, "AXShowMenu"));
  const bool open = pollState(ctx.deadline(), ctx.interval, menuOpenProbe(ctx.element, ctx.pid)) == true;
  return acted(ctx, "AXShowMenu", open, {{"menuOpen", open}});
}

Json steppingVerb(const VerbContext& ctx) {
  const char* action = ctx.verb == "increment" ? "AXIncrement" : "AXDecrement";
  if (!ctx.offers(action)) throw undelivered("NOT_SUPPORTED", "this element cannot be stepped");
  auto before = ax::text(ax::attr(ctx.element, "AXValue"), 200);
  validate(ctx);
  dispatched(ctx, ax::perform(ctx.element, action));
  if (!before) return acted(ctx, action, false);
  auto seen = pollState(ctx.deadline(), ctx.interval, valueChangedProbe(ctx.element, *before));
  if (seen == false)
    throw uncertain("STATE_NOT_REACHED", "the value did not change; observe before continuing");
  return acted(ctx, action, seen == true);
}

Json runVerb(const VerbContext& ctx, const std::optional<std::string>& value) {
  const std::string& v = ctx.verb;
  if (v == "check" || v == "uncheck" || v == "toggle") return toggleVerb(ctx);
  if (v == "expand" || v == "collapse") return expansionVerb(ctx);
  if (v == "select") return selectVerb(ctx, value);
  if (v == "scroll_to") return scrollToVerb(ctx);
  if (v == "show_menu") return menuVerb(ctx);
  if (v == "increment" || v == "decrement") return steppingVerb(ctx);
  throw undelivered("NOT_SUPPORTED", "unknown verb " + v);
}

}  // namespace

Json semantic(platform::Pid pid, int64_t id, std::optional<int64_t> observation, const std::string& verb,
              const std::optional<std::string>& value, const Json& request) {
  const long long budget = budgetMs(request);
  const double interval = static_cast<double>(intervalMs(request)) / 1000.0;
  return ax::withDeadline(budget, std::min(budget, SEMANTIC_READ_SLICE_MS_MAX), [&] {
    Element element = observe::element(pid, id, observation);
    if (!ax::alive(element)) {
      throw undelivered("ELEMENT_GONE", "the element is no longer in the interface; observe again");
    }
    if (ax::string(element, "AXSubrole", 160) == observe::SECURE_SUBROLE) {
      throw undelivered("SECURE_FIELD", "a password field is left to the user");
    }
    VerbContext ctx{pid,
                    element,
                    verb,
                    ax::string(element, "AXRole", 160).value_or(""),
                    ax::string(element, "AXSubrole", 160),
                    ax::actions(element),
                    request,
                    interval};
    return runVerb(ctx, value);
  });
}

}  // namespace tamsel::semantic
