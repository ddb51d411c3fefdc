#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

/// Descriptor on which the parent hands down the handshake secret.
constexpr int SECRET_FD = 3;
constexpr size_t SECRET_MAX_BYTES = 512;
constexpr size_t SECRET_MIN_CHARACTERS = 32;

/// How long the parent has to hand the secret down. A descriptor that stays
/// silent must not keep the helper from answering.
constexpr std::chrono::milliseconds SECRET_READ_LIMIT{5000};

/// Reads the secret line from `fd` byte by byte (at most 512 bytes, for at
/// most `limit`), closes `fd` whenever it was open, and returns the trimmed
/// text when it has at least 32 characters. None when `fd` is not open, the
/// line did not end in time, or the text is shorter. The secret is kept in
/// memory only.
std::optional<std::string> handshakeSecret(int fd = SECRET_FD,
                                           std::chrono::milliseconds limit = SECRET_READ_LIMIT);

/// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace tamsel
