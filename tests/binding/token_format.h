#pragma once

#include <string>

namespace tamsel::testing {

/// Whether `s` is a UUID in upper-case text form (8-4-4-4-12 hex digits).
inline bool isUpperCaseUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace tamsel::testing
