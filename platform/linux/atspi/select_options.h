// A select whose options are chosen in place: the option it shows, and choosing one by its name.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/atspi/node.h"
#include "platform/status.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The name of the option the select shows: its list's selected child,
/// read now (the choice changes without the select's own facts changing).
std::optional<std::string> shownOption(ObjectReader& reader, Node& select, int timeoutMs);

/// Chooses the one option called `label` (equal after trimming, else equal
/// ignoring case) the way the toolkit's plan says, its list left closed.
/// IllegalArgument, with nothing sent, when no one option is called that.
platform::AXStatus chooseOption(ObjectReader& reader, Node& select, const std::string& label, int timeoutMs);

}  // namespace tamsel::linuxdesk
