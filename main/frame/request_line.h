#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "main/frame/json.h"

namespace tamsel {

/// Deepest nesting of arrays and objects a request may have. Deeper lines
/// are refused before parsing, so no parser or printer recursion can run away.
constexpr size_t MAX_REQUEST_DEPTH = 512;

/// Whether the brackets of `line` (outside strings) nest deeper than `limit`.
/// A cheap scan; it does not validate the JSON.
bool nestsDeeperThan(std::string_view line, size_t limit);

/// The request object of one line; none when the line is not JSON (including
/// invalid UTF-8), nests too deeply, or its top level is not an object.
std::optional<Json> parseRequest(std::string_view line);

}  // namespace tamsel
