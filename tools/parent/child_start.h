// What a parent of the helper needs to start it: a fresh secret, its pipes
// placed, whole lines written.
#pragma once

#include <optional>
#include <string>

namespace tamsel::parent {

/// 64 hexadecimal digits from the kernel's random source; none when it gives none.
std::optional<std::string> freshSecret();

/// Writes all of `s`, going on after interruptions; false once the pipe fails.
bool writeAll(int fd, const std::string& s);

/// Puts `fd` at `target` in the child, inheritable across exec.
void placeAt(int fd, int target);

}  // namespace tamsel::parent
