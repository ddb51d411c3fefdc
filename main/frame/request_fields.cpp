/*
 * Reads typed fields out of a request without throwing on bad input. The readers share one lookup,
 * field, and treat a value of the wrong type like a missing one, so callers see either a usable
 * value or their fallback. Integers pass through wholeNumber, which settles fractions and
 * overflow, and pidField narrows its result further.
 */
#include "main/frame/request_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tamsel {
namespace {

// The pointer refers into the request itself, so it is valid only while the request lives
// unchanged. An explicit null is still found here and is turned away by the type checks of the
// readers.
const Json* field(const Json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

// Whole numbers outside the 64-bit range are still given: they saturate,
// so an id that large is simply one that does not exist.
std::optional<long long> wholeNumber(const Json& v) {
  constexpr long long MAX = std::numeric_limits<long long>::max();
  constexpr long long MIN = std::numeric_limits<long long>::min();
  if (v.is_number_unsigned()) {  // also counts as is_number_integer: test it first
    auto u = v.get<unsigned long long>();
    // Converting without this test would turn a huge id into a negative one.
    return u > static_cast<unsigned long long>(MAX) ? MAX : static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A float counts only when it is whole: 3.0 gives 3, while 3.5 gives none instead of being
    // rounded.
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // 2^63 is the first double past the range; the lower bound -2^63 is exact.
    if (d >= 9223372036854775808.0) return MAX;
    if (d < -9223372036854775808.0) return MIN;
    // Both bounds are tested above because converting an out-of-range double to an integer is
    // undefined behaviour.
    return static_cast<long long>(d);
  }
  return std::nullopt;
}

}  // namespace

std::string stringField(const Json& request, const char* key, const std::string& fallback) {
  return optionalStringField(request, key).value_or(fallback);
}

std::optional<std::string> optionalStringField(const Json& request, const char* key) {
  const Json* v = field(request, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

long long integerField(const Json& request, const char* key, long long fallback) {
  return optionalIntegerField(request, key).value_or(fallback);
}

std::optional<long long> optionalIntegerField(const Json& request, const char* key) {
  const Json* v = field(request, key);
  if (!v) return std::nullopt;
  return wholeNumber(*v);
}

double numberField(const Json& request, const char* key, double fallback) {
  return optionalNumberField(request, key).value_or(fallback);
}

std::optional<double> optionalNumberField(const Json& request, const char* key) {
  const Json* v = field(request, key);
  // Integers and floats are both accepted, so 5 reads as 5.0, but the string "5" does not.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

bool boolField(const Json& request, const char* key, bool fallback) {
  const Json* v = field(request, key);
  if (!v || !v->is_boolean()) return fallback;
  return v->get<bool>();
}

std::vector<std::string> stringsField(const Json& request, const char* key) {
  const Json* v = field(request, key);
  if (!v || !v->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One item that is not a string empties the whole result, so a caller never acts on part of a
    // list.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<Json> objectField(const Json& request, const char* key) {
  const Json* v = field(request, key);
  if (!v || !v->is_object()) return std::nullopt;
  return *v;
}

platform::Pid pidField(const Json& request, const char* key, platform::Pid fallback) {
  auto n = optionalIntegerField(request, key);
  // The range test comes before the cast, which could otherwise wrap: 4294967297 would become
  // process 1 in 32 bits.
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<platform::Pid>(*n);
}

}  // namespace tamsel
