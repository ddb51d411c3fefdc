#pragma once

// Strict readers of the JSON values of a scene file: each throws SceneError
// naming `where` the value is when it is not of the expected kind.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/scene.h"

namespace tamsel::sim::scene_read {

using nlohmann::json;

/// The first fault of a scene file, as "where: what". Thrown only inside
/// the loader; parseScene answers it as its error text.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void bad(const std::string& where, const std::string& what);
/// An object whose keys are all among `keys`.
void allowKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys);

std::string str(const json& j, const std::string& where);
double num(const json& j, const std::string& where);
int64_t integer(const json& j, const std::string& where);
bool boolean(const json& j, const std::string& where);
/// Exactly `n` numbers.
std::vector<double> numbers(const json& j, size_t n, const std::string& where);
std::vector<std::string> strings(const json& j, const std::string& where);
/// [x, y, width, height].
Rect rect(const json& j, const std::string& where);
/// 0 or a status code of the accessibility family.
AXStatus status(const json& j, const std::string& where);
Pid pid(const json& j, const std::string& where);
/// An array of UTF-16 code units, lone surrogates kept (utf16_units.h).
std::string utf16(const json& j, const std::string& where);
/// A string, or {"utf16": [code units]}.
std::string text(const json& j, const std::string& where);
/// Any attribute value: plain JSON, or one tagged object ({"point": ...},
/// {"rect": ...}, {"ref": "name"}, {"error": status} ...).
Value value(const json& j, const std::string& where);

}  // namespace tamsel::sim::scene_read
