/*
 * Waits for a window to stop changing by hashing a short text of what the window and its open
 * menus show and comparing each hash with the one before. settle runs the loop, and fingerprint
 * makes one breadth-first pass under its own short read deadline, then puts the caller's deadline
 * back. Only role, title, frame, expanded and selected state and child count enter the text, so a
 * change in another attribute, such as AXEnabled, does not count.
 */
#include "main/observe/settle.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/binding/binding_hash.h"
#include "main/frame/failure.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/role_sets.h"
#include "main/observe/window_targeting.h"
#include "platform/platform.h"

namespace tamsel::observe {

using platform::Element;
using platform::Value;

namespace {

constexpr double kFingerprintSlice = 0.25;
// Floor in seconds for a pass that starts near or after the settle deadline. With a budget of 0
// the first pass still gets 0.05 s to read.
constexpr double kLeastFingerprintTime = 0.05;
constexpr size_t kMaxLines = 300;
constexpr size_t kMaxChildren = 60;

double now() { return platform::clock().uptime(); }

std::optional<Value> batchValue(const std::map<std::string, Value>& batch, const std::string& name) {
  auto it = batch.find(name);
  if (it == batch.end()) return std::nullopt;
  return it->second;
}

// The cast drops the fraction, so a move from 100.2 to 100.9 leaves the text the same, while one
// from 100.9 to 101.1 changes it.
std::string frameText(const std::optional<platform::Rect>& f) {
  if (!f) return "";
  auto part = [](double v) { return std::to_string(static_cast<int64_t>(v)); };
  return part(f->minX()) + "," + part(f->minY()) + "," + part(f->width()) + "," + part(f->height());
}

// A missing or non-boolean value reads as "false".
const char* flag(const std::optional<Value>& v) {
  return v && v->asBool() && *v->asBool() ? "true" : "false";
}

/// Restores the read deadline and slice on every way out.
class SavedDeadline {
 public:
  SavedDeadline() : saved_(ax::deadlineState()) {}
  ~SavedDeadline() { ax::deadlineState() = saved_; }
  SavedDeadline(const SavedDeadline&) = delete;
  SavedDeadline& operator=(const SavedDeadline&) = delete;

 private:
  ax::DeadlineState saved_;
};

std::string fingerprint(platform::Pid pid, std::optional<int64_t> windowId, double settleDeadline) {
  // Must come before the assignments below, or the pass's own deadline would be the one restored.
  SavedDeadline saved;
  ax::DeadlineState& state = ax::deadlineState();
  state.activeDeadline = now() + std::max(settleDeadline - now(), kLeastFingerprintTime);
  state.readSlice = kFingerprintSlice;

  // Without a windowId the window is chosen anew on each pass, so a change of focus between two
  // passes can compare different windows.
  std::optional<Element> window = windowElement(ax::appElement(pid), std::nullopt, windowId, pid);
  if (!window) throw fail("WINDOW_NOT_FOUND", windowId ? std::to_string(*windowId) : "");

  std::vector<Element> menus = openMenus(pid);
  // Menus go in ahead of the window, so a large window cannot push them past the line cap.
  std::deque<Element> queue(menus.begin(), menus.end());
  queue.push_back(*window);
  std::string text;
  size_t lines = 0;
  while (!queue.empty() && lines < kMaxLines) {
    if (ax::deadlinePassed()) break;
    Element element = std::move(queue.front());
    queue.pop_front();
    std::map<std::string, Value> batch = ax::readBatch(element, NODE_ATTRIBUTES);
    std::optional<Value> children = batchValue(batch, "AXChildren");
    const Value::Array* items = children ? children->asArray() : nullptr;
    if (lines > 0) text += '\n';
    text += ax::text(batchValue(batch, "AXRole")).value_or("") + "|" +
            ax::text(batchValue(batch, "AXTitle")).value_or("") + "|" +
            frameText(ax::frameOf(batchValue(batch, "AXPosition"), batchValue(batch, "AXSize"))) + "|" +
            flag(batchValue(batch, "AXExpanded")) + "|" + flag(batchValue(batch, "AXSelected")) + "|" +
            std::to_string(items ? items->size() : 0);
    ++lines;
    std::vector<Element> kids = ax::elementsOf(children);
    // Only the first 60 children are queued, but the line above carries the full count, so going
    // from 70 to 71 children still changes the hash.
    if (kids.size() > kMaxChildren) kids.resize(kMaxChildren);
    queue.insert(queue.end(), kids.begin(), kids.end());
  }
  return binding::bindingHash(text);
}

}  // namespace

Json settle(platform::Pid pid, std::optional<int64_t> windowId, int64_t budgetMs, int64_t intervalMs) {
  const double start = now();
  const double deadline = start + static_cast<double>(std::clamp<int64_t>(budgetMs, 0, 10000)) / 1000.0;
  const double interval = static_cast<double>(std::clamp<int64_t>(intervalMs, 10, 1000)) / 1000.0;

  bool settled = false;
  // Taken before the loop, so a budget of 0 makes one pass and returns with settled false.
  std::string previous = fingerprint(pid, windowId, deadline);
  while (now() < deadline) {
    platform::clock().runLoop(interval);
    std::string current = fingerprint(pid, windowId, deadline);
    if (current == previous) {
      settled = true;
      break;
    }
    // Each pass is compared with the one just before it: hashes A, B, B settle on the third pass,
    // while A, B, A do not.
    previous = std::move(current);
  }
  return Json{{"settled", settled}, {"waitedMs", static_cast<int64_t>((now() - start) * 1000.0)}};
}

}  // namespace tamsel::observe
