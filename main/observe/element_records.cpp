/*
 * Turns accessibility elements into sparse JSON records and registers each recorded element in the
 * snapshot. Each public function takes the snapshot's current element count as the new id, starts
 * a record with it, fills in fields and hands over to emit, which appends to the snapshot and the
 * record list together. recordStep reads the value and actions itself and may drop the element;
 * the other two work from what the caller passes and emit without a check. Nothing may be
 * registered between taking the count and emit, or the id in the record would no longer be the
 * element's index.
 */
#include "main/observe/element_records.h"

#include <algorithm>

#include "main/ax/primitives.h"
#include "main/observe/element_state.h"
#include "main/observe/role_sets.h"

namespace tamsel::observe {

using platform::Element;
using platform::Rect;
using platform::Value;

namespace {

Json startRecord(int64_t id, const std::string& role, const Rect& frame) {
  Json r = Json::object();
  r["id"] = id;
  r["role"] = role;
  r["frame"] = ax::rectJSON(frame);
  return r;
}

void addLabelAndSurface(Json& r, const std::optional<std::string>& label,
                        const std::optional<std::string>& surface) {
  if (label) r["label"] = *label;
  if (surface) r["surface"] = *surface;
}

// With 7 elements registered, the new one gets id 7, its index in the vector. The sink is passed
// by value but holds references, so the caller's lists change.
int64_t emit(const Element& element, Json record, RecordSink sink) {
  auto id = static_cast<int64_t>(sink.snapshot.elements.size());
  sink.snapshot.elements.push_back(element);
  sink.records.push_back(std::move(record));
  return id;
}

// Null stands both for an attribute the batch lacks and for a value that is not a boolean.
const bool* batchBool(const ax::AttributeBatch& batch, NodeAttribute a) {
  const Value* v = nodeValue(batch, a);
  return v ? v->asBool() : nullptr;
}

}  // namespace

std::optional<int64_t> recordStep(const RecordInput& in, RecordSink sink) {
  const bool secure = in.subrole == SECURE_SUBROLE;
  // Reads first, JSON last: most visited texts and images are dropped.
  std::optional<Value> value;
  std::optional<std::string> valueText;
  // A secure field's value is not even read, and its states and verbs are skipped below, so
  // nothing derived from its content reaches the record.
  if (!secure) {
    value = ax::attr(in.element, "AXValue");
    valueText = ax::text(value, 200);
    // A value that repeats the label is left out of the record; `value` itself stays, because the
    // states below are derived from it.
    if (valueText && in.label && *valueText == *in.label) valueText.reset();
  }
  const std::vector<std::string> acts = ax::actions(in.element);
  std::vector<std::string> reported;
  for (const std::string& a : acts) {
    if (REPORTED_ACTIONS.count(a)) reported.push_back(a);
  }
  std::optional<Checked> checked;
  std::optional<bool> expanded;
  std::vector<std::string> verbs;
  if (!secure) {
    checked = checkedState(in.role, value);
    expanded = expandedState(in.role, in.batch, value);
    verbs = semanticVerbs(in.element, in.role, in.subrole, acts, checked, expanded);
    if (std::find(verbs.begin(), verbs.end(), "scroll_to") == verbs.end() && in.clip &&
        !in.clip->contains(in.frame)) {
      verbs.push_back("scroll_to");
    }
  }
  // An empty, unlabelled field is still where the agent types: it is kept,
  // its empty value saying it holds text.
  bool emptyEntry = false;
  // A checked or expanded state alone does not keep an element. Whether the value is settable is
  // asked last, and only for text entry roles, which spares a call for every other dropped
  // element.
  if (!in.label && !valueText && reported.empty() && !secure && verbs.empty()) {
    if (!TEXT_ENTRY_ROLES.count(in.role) || !ax::settable(in.element, "AXValue")) return std::nullopt;
    emptyEntry = true;
  }

  // The id is taken after the last early return, so dropped elements leave no gaps in the
  // numbering.
  Json r = startRecord(static_cast<int64_t>(sink.snapshot.elements.size()), in.role, in.frame);
  if (in.label) r["label"] = *in.label;
  if (in.subrole && CHROME_SUBROLES.count(*in.subrole)) r["chrome"] = true;
  if (in.surface) r["surface"] = *in.surface;
  if (secure) r["secure"] = true;
  if (valueText) r["value"] = *valueText;
  if (emptyEntry) r["value"] = "";
  // Enabled and focused are written only when they differ from the usual: a missing "enabled"
  // means true or unknown. "selected" below is written for both values.
  if (const bool* enabled = batchBool(in.batch, NodeAttribute::Enabled); enabled && !*enabled)
    r["enabled"] = false;
  if (const bool* focused = batchBool(in.batch, NodeAttribute::Focused); focused && *focused)
    r["focused"] = true;
  if (!reported.empty()) r["actions"] = reported;
  if (!secure) {
    Json states = Json::object();
    if (checked) states["checked"] = checkedJSON(*checked);
    if (expanded) states["expanded"] = *expanded;
    if (const bool* selected = batchBool(in.batch, NodeAttribute::Selected)) states["selected"] = *selected;
    if (!states.empty()) r["states"] = std::move(states);
    if (!verbs.empty()) r["semantic"] = verbs;
  }
  if (in.levelStops && in.childCount > 0) r["childrenCount"] = in.childCount;
  return emit(in.element, std::move(r), sink);
}

int64_t emitScrollRecord(const Element& element, const std::string& role, const Rect& frame,
                         const std::optional<std::string>& label, const std::optional<std::string>& surface,
                         RecordSink sink) {
  Json r = startRecord(static_cast<int64_t>(sink.snapshot.elements.size()), role, frame);
  r["actions"] = Json::array({"scroll"});
  addLabelAndSurface(r, label, surface);
  return emit(element, std::move(r), sink);
}

// Writes the child count even when it is zero, whereas recordStep leaves a zero out.
int64_t emitContainerRecord(const Element& element, const std::string& role, const Rect& frame,
                            const std::optional<std::string>& label,
                            const std::optional<std::string>& surface, size_t childCount, RecordSink sink) {
  Json r = startRecord(static_cast<int64_t>(sink.snapshot.elements.size()), role, frame);
  r["container"] = true;
  r["childrenCount"] = childCount;
  addLabelAndSurface(r, label, surface);
  return emit(element, std::move(r), sink);
}

}  // namespace tamsel::observe
