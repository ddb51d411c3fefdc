#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "main/binding/context_accumulator.h"
#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::binding {

/// Roles of editable text fields.
extern const std::unordered_set<std::string> CONTEXT_EDIT_ROLES;

/// The identity of an element as written in strings (its hash in decimal).
std::string identityText(const platform::Element& element);

/// A short description of the element for replies and facts: role, subrole,
/// label, value readability, digest and length, the first 400 characters of
/// the value ("value"; never for a password field, whose value is not read),
/// and the title of its window's default button. Never throws.
Json describeTarget(const platform::Element& element);

/// Walks the subtree of the window (or of the web area inside it) that holds
/// `target`, within 2000 elements and 2 seconds, plus the focused editable
/// field. Password fields and their subtrees are left out. Never throws.
ContextAccumulator captureContext(const platform::Element& window, platform::Pid pid,
                                  const std::optional<platform::Element>& target);

/// Adds the control's state to its facts, each only where it can be read:
/// "checked" (false, true or "mixed"), "selected", "expanded", a non-text
/// "AXValue" as "numericValue", and "enabled". A binding thus notices a
/// flipped check box or a disabled control. Never throws.
void addStateFacts(const platform::Element& element, Json& facts);

/// The facts of a target that a binding compares; none when the context has
/// no digest. Never throws.
std::optional<Json> targetFacts(const platform::Element& element, platform::Pid pid, int64_t windowId,
                                const ContextAccumulator* context);

/// The digest of the target's facts; none when they cannot be digested
/// (the caller then treats the target as unverifiable). Never throws.
std::optional<std::string> bindingFacts(const platform::Element& element, platform::Pid pid, int64_t windowId,
                                        const ContextAccumulator* context);

}  // namespace tamsel::binding
