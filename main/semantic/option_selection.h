#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "main/frame/json.h"
#include "main/semantic/semantic_verbs.h"
#include "platform/element.h"

namespace tamsel::semantic {

inline constexpr int FIND_OPTION_MAX_NODES = 2048;
inline constexpr int FIND_OPTION_MAX_DEPTH = 8;

/// Candidates of an option inside a list-like container.
extern const std::unordered_set<std::string> LIST_ITEM_ROLES;
/// Candidates inside an opened menu.
extern const std::unordered_set<std::string> MENU_ITEM_ROLES;
/// Controls whose options live in a list they open.
extern const std::unordered_set<std::string> POPUP_ROLES;

/// The one element under `root` (breadth first, within the budgets and the
/// deadline) whose role is in `roles` and whose label is `value`, trimmed:
/// exact matches first, else matches ignoring case. Throws "OPTION_NOT_FOUND"
/// or "AMBIGUOUS_OPTION" (not delivered).
platform::Element findOption(const platform::Element& root, const std::unordered_set<std::string>& roles,
                             const std::string& value, int maxNodes = FIND_OPTION_MAX_NODES,
                             int maxDepth = FIND_OPTION_MAX_DEPTH);

/// The label a person reads on a candidate: its title, else its description,
/// else the first text of a near descendant; never a password field's text.
std::optional<std::string> candidateLabel(const platform::Element& element);

/// The verb "select": chooses the option called `value` in a list, or through
/// the list a pop-up opens (closing it again when the choice fails).
Json selectVerb(const VerbContext& ctx, const std::optional<std::string>& value);

}  // namespace tamsel::semantic
