#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/ax/attribute_batch.h"
#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/value.h"

namespace tamsel::observe {

/// The tri-state of a toggle; absence (std::nullopt) means not a toggle or unknown.
enum class Checked { False, True, Mixed };

/// false, true or "mixed".
Json checkedJSON(Checked checked);

/// Checked state from a role and the "AXValue" as read (0, 1, 2). Pure.
std::optional<Checked> checkedState(const std::string& role, const std::optional<platform::Value>& value);
/// Expanded state from a batch ("AXExpanded", then "AXDisclosing") and, for a
/// disclosure triangle, its value. Pure.
std::optional<bool> expandedState(const std::string& role,
                                  const std::map<std::string, platform::Value>& batch,
                                  const std::optional<platform::Value>& value);
std::optional<bool> expandedState(const std::string& role, const ax::AttributeBatch& batch,
                                  const std::optional<platform::Value>& value);
/// Checked state read from the element now.
std::optional<Checked> liveChecked(const platform::Element& element);
/// Expanded state read from the element now.
std::optional<bool> liveExpanded(const platform::Element& element);

/// The semantic verbs the element supports, in their fixed order. `acts` are
/// all the element's action names. May ask whether "AXValue", "AXExpanded"
/// or "AXDisclosing" are settable.
std::vector<std::string> semanticVerbs(const platform::Element& element, const std::string& role,
                                       const std::optional<std::string>& subrole,
                                       const std::vector<std::string>& acts, std::optional<Checked> checked,
                                       std::optional<bool> expanded);

}  // namespace tamsel::observe
