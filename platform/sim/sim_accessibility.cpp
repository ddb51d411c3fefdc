// The simulated accessibility service: element calls answered from the
// desktop, with their cost, hangs and time-outs.

#include "platform/sim/app_reactions.h"
#include "platform/sim/attribute_reads.h"
#include "platform/sim/hit_testing.h"
#include "platform/sim/services.h"
#include "platform/sim/sim_element.h"

namespace tamsel::sim {
namespace {

using platform::Element;

// Answers accessibility calls from the shared desktop. Attribute, action and hit-test calls go
// through enter() first, which validates the handle and spends simulated time; the real work
// follows only on Success. pidOf() and setMessagingTimeout() check the handle themselves and spend
// none. Writes and actions are logged whatever their outcome.
class SimAccessibility : public platform::Accessibility {
 public:
  explicit SimAccessibility(DesktopPtr d) : d_(std::move(d)) {}

  Element applicationElement(Pid pid) override { return d_->applicationElement(pid); }
  Element systemWideElement() override { return d_->systemWideElement(); }

  AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    if (s != AXStatus::Success) return s;
    // Success with a null node is how enter() marks the system-wide element, which has no node to
    // read from.
    if (!n) return readSystemWide(e, name, out);
    return readAttribute(*d_, n->id, name, out);
  }

  AXStatus copyAttributes(const Element& e, std::span<const std::string> names,
                          std::vector<Value>* out) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    if (s != AXStatus::Success) return s;
    if (n) {
      App* a = d_->app(n->pid);
      // An application can be set to refuse batches while copyAttribute() on the same element
      // still works, which forces a caller onto its one-by-one path.
      if (a && a->batchFails) return AXStatus::CannotComplete;
    }
    out->clear();
    out->reserve(names.size());
    // Exactly one entry is added per name, so out[i] belongs to names[i]. A missing or unsupported
    // attribute becomes an empty value and another failure becomes a value holding its status; the
    // call as a whole still succeeds.
    for (const std::string& name : names) {
      Value v;
      AXStatus r = n ? readAttribute(*d_, n->id, name, &v) : readSystemWide(e, name, &v);
      if (r == AXStatus::Success)
        out->push_back(std::move(v));
      else if (r == AXStatus::AttributeUnsupported || r == AXStatus::NoValue)
        out->emplace_back();
      else
        out->emplace_back(r);
    }
    return AXStatus::Success;
  }

  AXStatus setAttribute(const Element& e, const std::string& name, const Value& value) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    // The failure is put in s rather than returned, so that the attempt still reaches the log
    // below.
    if (s == AXStatus::Success && !n) s = AXStatus::AttributeUnsupported;
    if (s == AXStatus::Success) s = writeAttribute(*d_, n->id, name, value);
    logReceived(Received::Kind::Write, e, n, name, value, s);
    return s;
  }

  // An attribute the node does not list, or the system-wide element, gives false with Success
  // rather than an error.
  AXStatus isAttributeSettable(const Element& e, const std::string& name, bool* settable) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    if (s != AXStatus::Success) return s;
    *settable = n && n->settable.count(name) > 0;
    return AXStatus::Success;
  }

  AXStatus attributeValueCount(const Element& e, const std::string& name, long long* count) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    if (s != AXStatus::Success) return s;
    if (!n) return AXStatus::AttributeUnsupported;
    Value v;
    // Counts by reading the whole attribute, so a read error is passed on as it is and a value
    // that is not an array is an illegal argument.
    s = readAttribute(*d_, n->id, name, &v);
    if (s != AXStatus::Success) return s;
    if (!v.isArray()) return AXStatus::IllegalArgument;
    *count = static_cast<long long>(v.asArray()->size());
    return AXStatus::Success;
  }

  AXStatus actionNames(const Element& e, std::vector<std::string>* out) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    if (s != AXStatus::Success) return s;
    if (n)
      *out = n->actions;
    else
      out->clear();
    return AXStatus::Success;
  }

  AXStatus performAction(const Element& e, const std::string& action) override {
    Node* n = nullptr;
    AXStatus s = enter(e, &n);
    // As in setAttribute(), a refused action is kept in s so that it is logged too.
    if (s == AXStatus::Success && !n) s = AXStatus::ActionUnsupported;
    if (s == AXStatus::Success) s = sim::performAction(*d_, n->id, action);
    logReceived(Received::Kind::Action, e, n, action, Value(), s);
    return s;
  }

  // With an application as root the search stays inside that application; with the system-wide
  // element it covers the desktop. A point over nothing gives NoValue.
  AXStatus elementAtPosition(const Element& root, float x, float y, Element* out) override {
    Node* n = nullptr;
    AXStatus s = enter(root, &n);
    if (s != AXStatus::Success) return s;
    platform::Point p{x, y};
    NodeId hit = kNoNode;
    if (n) {
      hit = hitApp(*d_, n->pid, p);
    } else {
      hit = hitDesktop(*d_, p);
      if (hit != kNoNode) {
        // Asking the system answers through the application under the point.
        if (d_->hungAt(hit)) {
          // enter() charges nothing for the system-wide element, so the hang of the application
          // that was hit is waited out here, using the time-out of the root handle first.
          wait(root, d_->app(d_->node(hit)->pid));
          return AXStatus::CannotComplete;
        }
      }
    }
    if (hit == kNoNode) return AXStatus::NoValue;
    *out = d_->element(hit);
    return AXStatus::Success;
  }

  // Does not call enter(), so the pid of a hung application is available at once and at no cost.
  // The system-wide element belongs to no process and is refused.
  AXStatus pidOf(const Element& e, Pid* out) override {
    auto* se = e.as<SimElement>();
    if (!se || se->serial != d_->serial() || se->kind == SimElement::Kind::SystemWide)
      return AXStatus::IllegalArgument;
    // The handle itself carries the pid, so it is answered although no application exists for it.
    if (se->kind == SimElement::Kind::MissingApp) {
      *out = se->pid;
      return AXStatus::Success;
    }
    const Node* n = d_->node(se->node);
    if (!n || !n->alive) return AXStatus::InvalidUIElement;
    if (n->pidError) return *n->pidError;
    *out = n->pid;
    return AXStatus::Success;
  }

  // A negative time-out is refused. Zero is allowed and clears the setting, since wait() skips
  // values that are not positive.
  AXStatus setMessagingTimeout(const Element& e, float seconds) override {
    auto* se = e.as<SimElement>();
    if (!se || se->serial != d_->serial()) return AXStatus::IllegalArgument;
    if (seconds < 0) return AXStatus::IllegalArgument;
    const Node* n = nullptr;
    if (se->kind == SimElement::Kind::Node) {
      n = d_->node(se->node);
      if (!n || !n->alive) return AXStatus::InvalidUIElement;
    }
    // Stored on this handle object; another handle to the same node keeps its own value.
    se->timeout = seconds;
    TimeoutRecord r;
    r.time = d_->now();
    r.seconds = seconds;
    r.pid = se->pid;
    if (se->kind == SimElement::Kind::SystemWide) {
      // Set through the system-wide element, the value becomes the fallback for applications
      // without one of their own.
      d_->globalTimeout = seconds;
    } else if (n) {
      r.node = se->node;
      r.nodeName = n->name;
      App* a = d_->app(se->pid);
      // On an application's root element the value also becomes the default for that application's
      // other elements. On a deeper node it stays with the handle.
      if (a && a->root == se->node) {
        a->defaultTimeout = seconds;
        r.application = true;
      }
    } else {
      r.application = true;
    }
    d_->log(std::move(r));
    return AXStatus::Success;
  }

  bool commandKeyIsControl() override { return d_->scene().commandKeyIsControl; }
  bool isProcessTrusted() override { return d_->scene().trusted; }
  bool requestTrust() override { return d_->scene().trusted; }

 private:
  // Checks the handle and charges the call: a hung application waits out the
  // effective time-out; others cost their call cost. On success `*n` is the
  // node, or null for the system-wide element.
  AXStatus enter(const Element& e, Node** n) {
    auto* se = e.as<SimElement>();
    // The serial ties a handle to one desktop. Without this check, a node id from another desktop
    // could match an unrelated node here.
    if (!se || se->serial != d_->serial()) return AXStatus::IllegalArgument;
    if (se->kind == SimElement::Kind::SystemWide) {
      *n = nullptr;
      return AXStatus::Success;
    }
    // No application exists to wait for, so this fails at once without advancing the clock.
    if (se->kind == SimElement::Kind::MissingApp) return AXStatus::CannotComplete;
    Node* node = d_->node(se->node);
    if (!node || !node->alive) return AXStatus::InvalidUIElement;
    // Tested before the call cost, so a hung application costs its time-out alone.
    if (d_->hungAt(se->node)) {
      wait(e, d_->app(node->pid));
      return AXStatus::CannotComplete;
    }
    if (double cost = d_->costAt(se->node); cost > 0) {
      // Advancing the clock can run due effects, which is why the node pointer is fetched again by
      // id before it is handed out.
      d_->advance(cost);
      // A due effect may have added nodes (moving them) or removed this one.
      node = d_->node(se->node);
      if (!node->alive) return AXStatus::InvalidUIElement;
    }
    *n = node;
    return AXStatus::Success;
  }

  // Takes the first positive time-out of four: the handle's, the application's, the global one,
  // the built-in default. With 0 on the handle, 2 on the application and 6 globally, the clock
  // advances by 2.
  void wait(const Element& e, const App* a) {
    auto* se = e.as<SimElement>();
    double t = se && se->timeout > 0 ? se->timeout : 0;
    if (t <= 0 && a) t = a->defaultTimeout;
    if (t <= 0) t = d_->globalTimeout;
    if (t <= 0) t = kDefaultMessagingTimeout;
    d_->advance(t);
  }

  AXStatus readSystemWide(const Element& e, const std::string& name, Value* out) {
    if (name == "AXRole") {
      *out = "AXSystemWide";
      return AXStatus::Success;
    }
    auto front = d_->front();
    App* a = front ? d_->app(*front) : nullptr;
    if (name == "AXFocusedApplication") {
      // A hung application is still named here, since hanging is tested only for the focused
      // element below.
      if (!a || a->terminated) return AXStatus::NoValue;
      *out = d_->element(a->root);
      return AXStatus::Success;
    }
    if (name == "AXFocusedUIElement") {
      if (!a || a->terminated) return AXStatus::NoValue;
      if (a->hung) {
        wait(e, a);  // answered by the front application
        return AXStatus::CannotComplete;
      }
      // The request is passed to the front application's root, which is read under the same
      // attribute name.
      return readAttribute(*d_, a->root, name, out);
    }
    return AXStatus::AttributeUnsupported;
  }

  void logReceived(Received::Kind kind, const Element& e, const Node* n, const std::string& name,
                   const Value& value, AXStatus status) {
    Received r;
    r.kind = kind;
    // Read after the call has run, so the logged time includes the call's cost or time-out.
    r.time = d_->now();
    if (auto* se = e.as<SimElement>()) {
      r.pid = se->pid;
      r.node = se->node;
      // Looked up by the handle's id because n is null when enter() failed; a refused call can
      // then still show which node it was meant for.
      if (const Node* named = d_->node(se->node)) r.nodeName = named->name;
    }
    if (n) r.nodeName = n->name;
    r.name = name;
    r.value = value;
    r.status = status;
    d_->log(std::move(r));
  }

  DesktopPtr d_;
};

}  // namespace

std::unique_ptr<platform::Accessibility> makeAccessibility(DesktopPtr d) {
  return std::make_unique<SimAccessibility>(std::move(d));
}

}  // namespace tamsel::sim
