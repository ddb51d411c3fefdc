#pragma once

#include <string_view>

#include "main/frame/json.h"

namespace tamsel {

/// Written in place of a reply that cannot be encoded.
constexpr std::string_view ENCODE_FAILED_LINE = "{\"ok\":false,\"error\":\"ENCODE_FAILED\"}\n";

/// Writes all bytes straight to the descriptor, retrying short and
/// interrupted writes. False when the descriptor refuses (e.g. the reader left).
bool writeAll(int fd, std::string_view bytes);

/// Writes one reply as one compact JSON line. A reply that cannot be encoded
/// (such as invalid UTF-8 read from another application) becomes
/// ENCODE_FAILED_LINE. Never throws.
void writeReply(int fd, const Json& reply);

}  // namespace tamsel
