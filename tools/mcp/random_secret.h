// A fresh handshake secret for each helper the server starts.
#pragma once

#include <optional>
#include <string>

namespace tamsel::mcp {

/// 64 hexadecimal digits from the kernel's random source; empty when it gives none.
std::optional<std::string> freshSecret();

}  // namespace tamsel::mcp
