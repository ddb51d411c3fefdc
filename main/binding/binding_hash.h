#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "main/frame/json.h"

namespace tamsel::binding {

/// SHA-256 of the bytes of `text`, as 64 lower-case hexadecimal digits.
std::string bindingHash(std::string_view text);

/// The digest of a facts map: `bindingHash` of its sorted-key JSON text with
/// every "/" written as "\/". None when the map cannot be written as JSON (a
/// non-finite number, a string that is not valid UTF-8); callers then treat
/// the target as unverifiable.
std::optional<std::string> bindingDigest(const Json& facts);

}  // namespace tamsel::binding
