#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/element.h"
#include "platform/status.h"

namespace tamsel::semantic {

/// One sample of an element's state: true the wanted state was seen, false
/// it was read and is not the wanted one, none it could not be read.
using Probe = std::function<std::optional<bool>()>;

/// Samples `probe` every `interval` seconds (turning the run loop between)
/// until it answers true or the uptime reaches `until`. Always samples once.
/// True as soon as seen; false when some sample read false; none when no
/// sample could read the state.
std::optional<bool> pollState(double until, double interval, const Probe& probe);

/// The uptime at which the active read deadline ends (now when none is set).
double pollDeadline();

// Probes for the verbs. Each reads the element live on every sample.
Probe checkedProbe(const platform::Element& element, bool wanted);
Probe expandedProbe(const platform::Element& element, bool wanted);
/// "AXSelected", else the checked state of the item.
Probe selectedProbe(const platform::Element& item);
/// "AXValue" is exactly `text`.
Probe valueSetProbe(const platform::Element& element, const std::string& text);
/// A menu the element opened; the menu found is written to `found`.
/// "Not yet" (none) until one is open.
Probe listOpenProbe(const platform::Element& element, platform::Pid pid,
                    std::optional<platform::Element>* found);
/// The shown value ("AXValue" string, else the title), trimmed, is `expected` trimmed.
Probe shownValueProbe(const platform::Element& element, const std::string& expected);
/// The element's centre lies inside the area's frame (else its window's).
Probe inViewProbe(const platform::Element& element, const std::optional<platform::Element>& area);
/// A menu of the application is open near the element; "not yet" otherwise.
Probe menuOpenProbe(const platform::Element& element, platform::Pid pid);
/// The value's text differs from `before`.
Probe valueChangedProbe(const platform::Element& element, const std::string& before);

}  // namespace tamsel::semantic
