#include "main/binding/context_capture.h"

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "main/ax/deadline.h"
#include "main/ax/page_origin.h"
#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "main/binding/binding_hash.h"
#include "main/observe/element_state.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::binding {

using platform::AXStatus;
using platform::Element;
using platform::Value;

const std::unordered_set<std::string> CONTEXT_EDIT_ROLES = {"AXTextField", "AXTextArea", "AXComboBox",
                                                            "AXSearchField"};

namespace {

constexpr int kMaxClimb = 80;
constexpr size_t kMaxWalk = 2000;
constexpr double kMaxWalkSeconds = 2.0;
constexpr int kMaxDescendDepth = 39;
constexpr size_t kMaxChildren = 2000;
constexpr size_t kDescribedValueCharacters = 400;
constexpr const char* kSecure = "AXSecureTextField";

std::optional<Element> parentOf(const Element& e) { return ax::elementOf(ax::attr(e, "AXParent")); }

std::string rawString(const Element& e, const std::string& name) {
  std::optional<Value> v = ax::attr(e, name);
  if (v && v->isString()) return *v->asString();
  return "";
}

int64_t utf16Length(const std::string& s) { return static_cast<int64_t>(text::toUtf16(s).size()); }

std::optional<Element> defaultButtonOf(const Element& window) {
  return ax::elementOf(ax::attr(window, "AXDefaultButton"));
}

bool sameElement(const std::optional<Element>& a, const Element& b) { return a && *a == b; }

/// The state of one capture: the accumulator and what `add` keeps beside it.
class Capture {
 public:
  Capture(const Element& window, const Element& app) : window_(window), app_(app) {}

  ContextAccumulator run(const std::optional<Element>& target);

 private:
  struct Pending {
    std::string identity;
    std::string role;
    std::string text;
    std::optional<std::string> parent;
  };

  Element scopeRoot(const std::optional<Element>& target);
  bool reachesRoot(const Element& start, const Element& root);
  void walk(const Element& root);
  void addFocusedField(const Element& root);
  void addNeighbours();
  void add(const Element& e, const std::string& role, const std::optional<std::string>& parent);
  std::optional<Value> read(const Element& e, const std::string& name);
  AXStatus rawRead(const Element& e, const std::string& name, Value* out);

  Element window_;
  Element app_;
  ContextAccumulator acc_;
  std::set<std::string> recorded_;
  std::set<std::string> editableParents_;
  std::vector<Pending> pending_;
};

AXStatus Capture::rawRead(const Element& e, const std::string& name, Value* out) {
  ax::prep(e);
  return platform::ax().copyAttribute(e, name, out);
}

std::optional<Value> Capture::read(const Element& e, const std::string& name) {
  Value v;
  AXStatus s = rawRead(e, name, &v);
  if (s == AXStatus::Success) return v.isNull() ? std::nullopt : std::optional<Value>(v);
  if (s != AXStatus::NoValue && s != AXStatus::AttributeUnsupported) acc_.complete = false;
  return std::nullopt;
}

Element Capture::scopeRoot(const std::optional<Element>& target) {
  std::optional<Element> current = target;
  for (int step = 0; current && step <= kMaxClimb; ++step) {
    if (ax::string(*current, "AXRole") == "AXWebArea" &&
        sameElement(observe::targetWindow(*current), window_)) {
      acc_.scope = "webArea";
      return *current;
    }
    if (*current == window_) break;
    current = parentOf(*current);
  }
  return window_;
}

bool Capture::reachesRoot(const Element& start, const Element& root) {
  std::optional<Element> current = start;
  for (int step = 0; current && step <= kMaxClimb; ++step) {
    if (*current == root) return true;
    current = parentOf(*current);
  }
  return false;
}

void Capture::add(const Element& e, const std::string& role, const std::optional<std::string>& parent) {
  if (ax::string(e, "AXSubrole") == kSecure) return;
  std::string identity = identityText(e);
  if (!recorded_.insert(identity).second) return;

  std::string label;
  for (const char* name : {"AXTitle", "AXDescription", "AXPlaceholderValue"}) {
    std::optional<Value> v = read(e, name);
    if (v && v->isString()) {
      label = *v->asString();
      break;
    }
  }
  std::optional<std::string> value;
  if (std::optional<Value> v = read(e, "AXValue")) {
    if (v->isString()) {
      value = *v->asString();
    } else if (v->isNumber()) {
      value = ax::text(v);
    }
  }

  acc_.recordNode(identity, role, label, value);
  if (CONTEXT_EDIT_ROLES.count(role)) {
    if (parent) editableParents_.insert(*parent);
    acc_.editableCount += 1;
    acc_.append(identity, role, label, value, false);
    return;
  }
  std::string text = !label.empty() ? label : value.value_or("");
  if (!text.empty()) pending_.push_back(Pending{identity, role, std::move(text), parent});
}

void Capture::walk(const Element& root) {
  struct Entry {
    Element element;
    int depth;
    std::optional<std::string> parent;
  };
  std::vector<Entry> stack{{root, 0, std::nullopt}};
  const double start = platform::clock().uptime();
  size_t taken = 0;
  while (!stack.empty()) {
    if (taken >= kMaxWalk || platform::clock().uptime() - start > kMaxWalkSeconds) {
      acc_.complete = false;
      acc_.truncated = true;
      return;
    }
    Entry entry = std::move(stack.back());
    stack.pop_back();
    ++taken;

    Value roleValue;
    if (rawRead(entry.element, "AXRole", &roleValue) != AXStatus::Success || !roleValue.isString()) {
      acc_.complete = false;
      continue;
    }
    if (ax::string(entry.element, "AXSubrole") == kSecure) continue;
    add(entry.element, *roleValue.asString(), entry.parent);

    Value childrenValue;
    AXStatus s = rawRead(entry.element, "AXChildren", &childrenValue);
    if (s == AXStatus::NoValue || s == AXStatus::AttributeUnsupported) continue;
    std::vector<Element> children;
    bool listOfElements = s == AXStatus::Success && childrenValue.isArray();
    if (listOfElements) {
      for (const Value& item : *childrenValue.asArray()) {
        if (const Element* child = item.asElement()) {
          children.push_back(*child);
        } else {
          listOfElements = false;
          break;
        }
      }
    }
    if (!listOfElements) {
      acc_.complete = false;
      continue;
    }
    if (children.empty()) continue;
    if (entry.depth > kMaxDescendDepth) {
      acc_.complete = false;
      acc_.truncated = true;
      continue;
    }
    if (children.size() > kMaxChildren) {
      acc_.complete = false;
      acc_.truncated = true;
      children.resize(kMaxChildren);
    }
    std::string identity = identityText(entry.element);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(Entry{*it, entry.depth + 1, identity});
    }
  }
}

void Capture::addFocusedField(const Element& root) {
  std::optional<Element> focused = ax::elementOf(ax::attr(app_, "AXFocusedUIElement"));
  if (!focused || !sameElement(observe::targetWindow(*focused), window_)) return;
  if (!reachesRoot(*focused, root)) return;
  std::optional<Value> role = ax::attr(*focused, "AXRole");
  if (!role || !role->isString() || !CONTEXT_EDIT_ROLES.count(*role->asString())) return;
  std::optional<std::string> parent;
  if (std::optional<Element> p = parentOf(*focused)) parent = identityText(*p);
  add(*focused, *role->asString(), parent);
}

void Capture::addNeighbours() {
  for (const Pending& p : pending_) {
    if (ContextAccumulator::contextSibling(p.parent, editableParents_)) {
      acc_.append(p.identity, p.role, p.role, p.text, false);
    }
  }
}

ContextAccumulator Capture::run(const std::optional<Element>& target) {
  Element root = scopeRoot(target);
  acc_.scopeIdentity = identityText(root);
  walk(root);
  addFocusedField(root);
  addNeighbours();
  return std::move(acc_);
}

}  // namespace

void addStateFacts(const Element& element, Json& facts) {
  if (std::optional<observe::Checked> checked = observe::liveChecked(element)) {
    facts["checked"] = observe::checkedJSON(*checked);
  }
  if (std::optional<Value> selected = ax::attr(element, "AXSelected"); selected && selected->asBool()) {
    facts["selected"] = *selected->asBool();
  }
  if (std::optional<bool> expanded = observe::liveExpanded(element)) facts["expanded"] = *expanded;
  if (std::optional<Value> value = ax::attr(element, "AXValue"); value && !value->isString()) {
    if (std::optional<double> number = value->number(); number && std::isfinite(*number)) {
      facts["numericValue"] = *number;
    }
  }
  if (std::optional<Value> enabled = ax::attr(element, "AXEnabled"); enabled && enabled->asBool()) {
    facts["enabled"] = *enabled->asBool();
  }
}

std::string identityText(const Element& element) { return std::to_string(element.hash()); }

Json describeTarget(const Element& element) {
  Json d = Json::object();
  d["role"] = ax::string(element, "AXRole").value_or("");
  std::optional<std::string> subrole = ax::string(element, "AXSubrole");
  if (subrole) d["subrole"] = *subrole;
  for (const char* name : {"AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue"}) {
    if (std::optional<std::string> label = ax::string(element, name)) {
      d["label"] = *label;
      break;
    }
  }
  const bool secure = subrole == kSecure;
  std::optional<Value> value = secure ? std::nullopt : ax::attr(element, "AXValue");
  const bool readable = value && value->isString();
  d["valueReadable"] = readable;
  d["valueComplete"] = readable;
  if (readable) {
    const std::string& whole = *value->asString();
    d["valueDigest"] = bindingHash(whole);
    d["valueLength"] = utf16Length(whole);
  }
  if (secure) d["secure"] = true;
  if (readable) d["value"] = text::prefix(*value->asString(), kDescribedValueCharacters);
  if (std::optional<Element> window = ax::elementOf(ax::attr(element, "AXWindow"))) {
    if (std::optional<Element> button = defaultButtonOf(*window)) {
      std::optional<std::string> title = ax::string(*button, "AXTitle");
      if (!title) title = ax::string(*button, "AXDescription");
      if (title) d["defaultButton"] = *title;
    }
  }
  return d;
}

ContextAccumulator captureContext(const Element& window, platform::Pid pid,
                                  const std::optional<Element>& target) {
  return Capture(window, ax::appElement(pid)).run(target);
}

std::optional<Json> targetFacts(const Element& element, platform::Pid pid, int64_t windowId,
                                const ContextAccumulator* context) {
  Json facts = describeTarget(element);
  facts.erase("value");
  if (context) {
    std::optional<std::string> contextDigest = context->digest();
    if (!contextDigest) return std::nullopt;
    facts["contextDigest"] = *contextDigest;
  }
  for (const char* name : {"AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue"}) {
    facts[name] = rawString(element, name);
  }
  addStateFacts(element, facts);
  facts["identity"] = static_cast<uint64_t>(element.hash());
  facts["windowId"] = windowId;
  facts["pid"] = pid;
  facts["url"] = ax::pageOriginOf(element).value_or("");

  std::optional<Element> current = element;
  for (int step = 0; current && step <= kMaxClimb; ++step) {
    if (ax::string(*current, "AXRole") == "AXWebArea") {
      std::optional<Value> url = ax::attr(*current, "AXURL");
      std::string address;
      if (url && url->asUrl()) {
        address = url->asUrl()->text;
      } else if (url && url->isString()) {
        address = *url->asString();
      }
      facts["urlDigest"] = bindingHash(address);
      break;
    }
    current = parentOf(*current);
  }

  if (std::optional<Element> window = observe::targetWindow(element)) {
    facts["windowIdentity"] = static_cast<uint64_t>(window->hash());
    facts["windowTitle"] = rawString(*window, "AXTitle");
    if (std::optional<Element> button = defaultButtonOf(*window)) {
      facts["defaultIdentity"] = static_cast<uint64_t>(button->hash());
      facts["defaultTitle"] = rawString(*button, "AXTitle");
      facts["defaultDescription"] = rawString(*button, "AXDescription");
    }
  }
  return facts;
}

std::optional<std::string> bindingFacts(const Element& element, platform::Pid pid, int64_t windowId,
                                        const ContextAccumulator* context) {
  std::optional<Json> facts = targetFacts(element, pid, windowId, context);
  if (!facts) return std::nullopt;
  return bindingDigest(*facts);
}

}  // namespace tamsel::binding
