#include "main/binding/find_text.h"

#include <deque>
#include <optional>
#include <utility>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "main/binding/context_capture.h"

namespace tamsel::binding {

using platform::Element;
using platform::Value;

namespace {

constexpr size_t kMaxVisited = 8000;
constexpr int kMaxDescendDepth = 39;

// `text` is composed; texts are compared in one normalization form so that
// the way an accent happens to be written does not decide.
bool showsText(const Element& e, const std::string& text) {
  for (const char* name : {"AXValue", "AXTitle", "AXDescription"}) {
    std::optional<Value> v = ax::attr(e, name);
    if (v && v->isString() && tamsel::text::composed(*v->asString()).find(text) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

Json findText(platform::Pid pid, const std::string& rawText) {
  if (rawText.empty()) return Json{{"count", 0}};
  const std::string text = tamsel::text::composed(rawText);
  Element app = ax::appElement(pid);
  std::optional<Element> focused = ax::elementOf(ax::attr(app, "AXFocusedUIElement"));
  // Only a focused field holds the caller's own typing. A focused document,
  // web page or paragraph is what the window shows: leaving it out would hide
  // a page's whole content, or what was typed into a document.
  if (focused) {
    std::optional<std::string> role = ax::string(*focused, "AXRole", 160);
    if (!role || !CONTEXT_EDIT_ROLES.count(*role)) focused.reset();
  }

  std::deque<std::pair<Element, int>> queue;
  for (const Element& window : ax::elementsOf(ax::attr(app, "AXWindows"))) queue.emplace_back(window, 0);

  int64_t count = 0;
  size_t taken = 0;
  while (!queue.empty() && taken < kMaxVisited) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++taken;
    if (focused && element == *focused) continue;
    if (!ax::isSecure(element) && showsText(element, text)) ++count;
    if (depth > kMaxDescendDepth) continue;
    std::optional<Value> children = ax::attr(element, "AXChildren");
    if (!children || !children->isArray()) continue;
    for (const Element& child : ax::elementsOf(children)) queue.emplace_back(child, depth + 1);
  }
  Json reply{{"count", count}};
  // A stalled or vanished application hid elements: the count is a lower bound.
  if (ax::readsMissed()) reply["complete"] = false;
  return reply;
}

}  // namespace tamsel::binding
