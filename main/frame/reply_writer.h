#pragma once

#include <string>
#include <string_view>

#include "main/frame/json.h"

namespace tamsel {

/// Written in place of a reply that cannot be encoded.
constexpr std::string_view ENCODE_FAILED_LINE = "{\"ok\":false,\"error\":\"ENCODE_FAILED\"}\n";

/// Writes all bytes straight to the descriptor, retrying short and
/// interrupted writes and waiting while a non-blocking descriptor is full.
/// False only when the descriptor refuses (e.g. the reader left).
bool writeAll(int fd, std::string_view bytes);

/// One reply as one compact JSON line with its newline. With `idText` (the
/// request's "id" exactly as sent) the reply's "id" is written as that text.
/// ENCODE_FAILED_LINE when the reply cannot be encoded (such as invalid
/// UTF-8 read from another application). Never throws.
std::string encodeReply(Json reply, std::string_view idText = {});

/// Writes `encodeReply` of the reply whole. Never throws.
void writeReply(int fd, Json reply, std::string_view idText = {});

}  // namespace tamsel
