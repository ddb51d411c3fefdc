#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel {

// Request field conversion. A missing field, or one of another JSON type,
// takes the default; nothing here throws. Booleans are never numbers.

/// A string field.
std::string stringField(const Json& request, const char* key, const std::string& fallback = "");
std::optional<std::string> optionalStringField(const Json& request, const char* key);
/// A whole JSON number (5 and 5.0 alike); one beyond the 64-bit range
/// saturates at its end, never reads as missing.
long long integerField(const Json& request, const char* key, long long fallback);
std::optional<long long> optionalIntegerField(const Json& request, const char* key);
/// Any JSON number, as a double.
double numberField(const Json& request, const char* key, double fallback);
std::optional<double> optionalNumberField(const Json& request, const char* key);
bool boolField(const Json& request, const char* key, bool fallback);
/// An array whose every element is a string; otherwise empty.
std::vector<std::string> stringsField(const Json& request, const char* key);
/// An object field; none otherwise.
std::optional<Json> objectField(const Json& request, const char* key);
/// An integer inside the signed 32-bit range; anything else (outside it,
/// fractional, another type) gives the fallback, 0 by default.
platform::Pid pidField(const Json& request, const char* key = "pid", platform::Pid fallback = 0);

}  // namespace tamsel
