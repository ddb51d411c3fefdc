#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "main/frame/json.h"

namespace tamsel {

/// Deepest nesting of arrays and objects a request may have. Deeper lines
/// are refused before parsing, so no parser or printer recursion can run away.
constexpr size_t MAX_REQUEST_DEPTH = 512;

/// Most values (strings, keys, numbers, literals, arrays, objects) one
/// request may hold. Each parsed value costs tens of bytes beyond its text,
/// so this bounds what a line of small values can make the helper hold.
constexpr size_t MAX_REQUEST_VALUES = size_t{1} << 20;

/// Whether the brackets of `line` (outside strings) nest deeper than `limit`.
/// A cheap scan; it does not validate the JSON.
bool nestsDeeperThan(std::string_view line, size_t limit);

/// One request line, parsed.
struct RequestLine {
  Json request;
  /// The "id" value exactly as the line wrote it ("null" when absent), so
  /// that it is echoed unchanged even where JSON numbers lose precision.
  std::string idText = "null";
};

/// The request of one line; none when the line is not one JSON object:
/// not JSON (including invalid UTF-8), a byte-order mark or a NUL byte in
/// it, nesting deeper than MAX_REQUEST_DEPTH, more than MAX_REQUEST_VALUES
/// values, or a top level that is not an object. A number beyond the range
/// of a double reads as null, so only its own field counts as mistyped.
std::optional<RequestLine> parseRequestLine(std::string_view line);

/// The request object alone.
std::optional<Json> parseRequest(std::string_view line);

}  // namespace tamsel
