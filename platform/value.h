#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::platform {

struct Url {
  std::string text;  ///< the absolute address as the application gave it
  bool operator==(const Url&) const = default;
};

/// What an accessibility attribute holds. Point, size, rectangle, range and
/// error are "boxed" values; an error box carries the attribute's own status.
class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Url, Point, Size, Rect, Range, Error, Element, Array };
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Url u) : v_(std::move(u)) {}
  Value(Point p) : v_(p) {}
  Value(Size s) : v_(s) {}
  Value(Rect r) : v_(r) {}
  Value(Range r) : v_(r) {}
  Value(AXStatus e) : v_(e) {}
  Value(Element e) : v_(std::move(e)) {}
  Value(Array a) : v_(std::move(a)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  /// Booleans count as numbers, as on the platform.
  bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Int || kind() == Kind::Double; }
  bool isString() const { return kind() == Kind::String; }
  bool isElement() const { return kind() == Kind::Element; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isBox() const {
    auto k = kind();
    return k == Kind::Point || k == Kind::Size || k == Kind::Rect || k == Kind::Range || k == Kind::Error;
  }
  bool isErrorBox() const { return kind() == Kind::Error; }

  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const int64_t* asInt() const { return std::get_if<int64_t>(&v_); }
  const double* asDouble() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Url* asUrl() const { return std::get_if<Url>(&v_); }
  const Point* asPoint() const { return std::get_if<Point>(&v_); }
  const Size* asSize() const { return std::get_if<Size>(&v_); }
  const Rect* asRect() const { return std::get_if<Rect>(&v_); }
  const Range* asRange() const { return std::get_if<Range>(&v_); }
  const AXStatus* asError() const { return std::get_if<AXStatus>(&v_); }
  const Element* asElement() const { return std::get_if<Element>(&v_); }
  const Array* asArray() const { return std::get_if<Array>(&v_); }

  /// The number as a double (booleans 1/0); none when not a number.
  std::optional<double> number() const;
  /// The number's integer value, truncating a fraction; none when not a number.
  std::optional<int64_t> integer() const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Url, Point, Size, Rect, Range, AXStatus,
               Element, Array>
      v_;
};

}  // namespace tamsel::platform
