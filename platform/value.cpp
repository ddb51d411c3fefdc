/*
 * Reads booleans, integers and doubles as one family of numbers and gives none for other kinds.
 */
#include "platform/value.h"

#include <cmath>

namespace tamsel::platform {

std::optional<double> Value::number() const {
  if (auto b = asBool()) return *b ? 1.0 : 0.0;
  if (auto i = asInt()) return static_cast<double>(*i);
  if (auto d = asDouble()) return *d;
  return std::nullopt;
}

std::optional<int64_t> Value::integer() const {
  if (auto b = asBool()) return *b ? 1 : 0;
  if (auto i = asInt()) return *i;
  if (auto d = asDouble()) {
    // Casting a double outside int64_t is undefined; 9.2e18 stays just below 2^63, about 9.223e18.
    if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

}  // namespace tamsel::platform
