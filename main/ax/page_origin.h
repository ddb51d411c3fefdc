#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/element.h"

namespace tamsel::ax {

/// The parts of an absolute address an origin is made of.
struct UrlParts {
  std::string scheme;            ///< lower case
  std::string host;              ///< lower case; empty when the address has none
  std::optional<unsigned> port;  ///< only when written explicitly
};

/// Parses an absolute address; none when it is not one.
std::optional<UrlParts> parseUrl(std::string_view address);

/// "scheme://host[:port]" of the element's own "AXURL"; none when it has no
/// usable address (no host, as for file addresses and the blank page).
std::optional<std::string> pageOrigin(const platform::Element& element);

/// The origin of the nearest web area at or above the element that has one,
/// looking at no more than 80 elements. Never throws.
std::optional<std::string> pageOriginOf(const platform::Element& element);

}  // namespace tamsel::ax
