#pragma once

// Strings a scene gives as UTF-16 code units. A lone surrogate has no UTF-8
// form, so it is kept as its three-byte generalised encoding: ill-formed
// UTF-8, exactly what the helper must sanitise or refuse to encode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::sim {

/// UTF-8 for the code units; lone surrogates as ED A0..BF xx.
std::string fromUtf16Units(const std::vector<uint16_t>& units);

/// The code units of a string that is not well-formed UTF-8 but holds only
/// such encoded surrogates besides valid text; none for valid UTF-8 and for
/// bytes that no code units give.
std::optional<std::vector<uint16_t>> illFormedUtf16Units(const std::string& text);

}  // namespace tamsel::sim
