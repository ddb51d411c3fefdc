/*
 * Checks the kind of each JSON value before converting it, so a mistake in a scene surfaces as a
 * SceneError with its location instead of a silent conversion. The small readers handle one kind
 * each; rect(), text() and value() are built from them. value() is the general one: it calls
 * itself for arrays and picks a reader by tag for objects. All errors thrown here pass through
 * bad(), which never returns, so code after a failed check may rely on it.
 */
#include "platform/sim/scene_read_values.h"

#include "platform/sim/utf16_units.h"

namespace tamsel::sim::scene_read {

[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw SceneError(where + ": " + what);
}

// Catches misspelt keys. Absent keys are not reported, so a caller that requires one must test for
// it.
void allowKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
  if (!j.is_object()) bad(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) bad(where, "unknown key \"" + it.key() + "\"");
  }
}

std::string str(const json& j, const std::string& where) {
  if (!j.is_string()) bad(where, "expected a string");
  return j.get<std::string>();
}

// Whole numbers pass as well: 3 reads as 3.0.
double num(const json& j, const std::string& where) {
  if (!j.is_number()) bad(where, "expected a number");
  return j.get<double>();
}

// Goes by how the number is stored, not by its value: 3 passes, 3.0 is a float and throws.
int64_t integer(const json& j, const std::string& where) {
  if (!j.is_number_integer()) bad(where, "expected an integer");
  return j.get<int64_t>();
}

bool boolean(const json& j, const std::string& where) {
  if (!j.is_boolean()) bad(where, "expected true or false");
  return j.get<bool>();
}

std::vector<double> numbers(const json& j, size_t n, const std::string& where) {
  // The exact length is what lets callers index the result without further checks.
  if (!j.is_array() || j.size() != n) bad(where, "expected an array of " + std::to_string(n) + " numbers");
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) out.push_back(num(j[i], where));
  return out;
}

std::vector<std::string> strings(const json& j, const std::string& where) {
  if (!j.is_array()) bad(where, "expected an array of strings");
  std::vector<std::string> out;
  for (const json& s : j) out.push_back(str(s, where));
  return out;
}

Rect rect(const json& j, const std::string& where) {
  auto v = numbers(j, 4, where);
  // [10, 20, 300, 40] becomes origin (10, 20) and size 300 by 40.
  return Rect{{v[0], v[1]}, {v[2], v[3]}};
}

AXStatus status(const json& j, const std::string& where) {
  int64_t c = integer(j, where);
  if (c > 0 || c < -25300) bad(where, "expected a status code (0 or -25200 ... -25214)");
  return static_cast<AXStatus>(c);
}

Pid pid(const json& j, const std::string& where) { return static_cast<Pid>(integer(j, where)); }

// Code units, so that a scene can hold a string no UTF-8 text can.
std::string utf16(const json& j, const std::string& where) {
  if (!j.is_array()) bad(where, "expected an array of UTF-16 code units");
  std::vector<uint16_t> units;
  for (const json& u : j) {
    // The range is tested on the 64-bit value before narrowing, so 65536 is refused rather than
    // wrapping to 0. Surrogates are not checked for a partner.
    if (!u.is_number_integer() || u.get<int64_t>() < 0 || u.get<int64_t>() > 0xFFFF)
      bad(where, "expected an array of UTF-16 code units");
    units.push_back(static_cast<uint16_t>(u.get<int64_t>()));
  }
  return fromUtf16Units(units);
}

// A string, or {"utf16": [units]}.
std::string text(const json& j, const std::string& where) {
  // An object with a second key fails this test and gets the error below, even if "utf16" is one
  // of its keys.
  if (j.is_object() && j.size() == 1 && j.contains("utf16")) return utf16(j["utf16"], where + ".utf16");
  if (!j.is_string()) bad(where, "expected a string or {\"utf16\": [code units]}");
  return j.get<std::string>();
}

// Plain JSON maps by its own type, and an object is always a tag around one body, so there is no
// way to write a bare dictionary value.
Value value(const json& j, const std::string& where) {
  switch (j.type()) {
    case json::value_t::null:
      return Value();
    case json::value_t::boolean:
      return Value(j.get<bool>());
    // nlohmann stores a parsed 5 as unsigned and -5 as signed. Both become int64_t here, while 5.0
    // takes the double case.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return Value(j.get<int64_t>());
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      Value::Array out;
      // The index joins the location, so a fault in the third element of "x" is reported at
      // "x[2]".
      for (size_t i = 0; i < j.size(); ++i) out.push_back(value(j[i], where + "[" + std::to_string(i) + "]"));
      return Value(std::move(out));
    }
    case json::value_t::object: {
      // With one key guaranteed, begin() is the tag and its body: {"point": [3, 4]} gives tag
      // "point" and body [3, 4].
      if (j.size() != 1) bad(where, "a tagged value has exactly one key");
      const std::string tag = j.begin().key();
      const json& body = j.begin().value();
      const std::string at = where + "." + tag;
      if (tag == "point") {
        auto v = numbers(body, 2, at);
        return Value(Point{v[0], v[1]});
      }
      if (tag == "size") {
        auto v = numbers(body, 2, at);
        return Value(Size{v[0], v[1]});
      }
      if (tag == "rect") return Value(rect(body, at));
      if (tag == "range") {
        // Read with integer() because numbers() yields doubles and would accept 1.5 as a location.
        if (!body.is_array() || body.size() != 2) bad(at, "expected [location, length]");
        return Value(platform::Range{integer(body[0], at), integer(body[1], at)});
      }
      if (tag == "url") return Value(platform::Url{str(body, at)});
      // The status is stored as data in the value; reading it is not a failure.
      if (tag == "error") return Value(status(body, at));
      if (tag == "ref") return sim::ref(str(body, at));
      if (tag == "utf16") return Value(utf16(body, at));
      bad(where, "unknown value tag \"" + tag + "\"");
    }
    // Reached by nlohmann's binary and discarded values.
    default:
      bad(where, "unsupported value");
  }
}

}  // namespace tamsel::sim::scene_read
