// Base64 (RFC 4648, with padding) for the image content of capture results.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::mcp {

std::string base64(std::string_view bytes);

}  // namespace tamsel::mcp
