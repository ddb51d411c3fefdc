// Helper replies turned into MCP tool results: failures as isError results
// with the helper's code and message, captures as image content.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tamsel::mcp {

using Json = nlohmann::json;

/// The result of a tool call that the helper answered with `reply` (its
/// frame "id" left out). Every key of the reply, "delivery" included, stays
/// in the structured content and its text copy.
Json toolResult(Json reply);

/// The result of a capture the helper answered with `reply`, whose PNG file
/// held `png`.
Json captureResult(Json reply, const std::string& png);

/// An isError result for a failure of the server itself (the helper gone,
/// the capture file unreadable), shaped like a helper failure.
Json serverFailure(const std::string& code, const std::string& message,
                   const std::optional<std::string>& delivery = std::nullopt);

}  // namespace tamsel::mcp
