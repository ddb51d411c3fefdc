#include "main/ax/primitives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "main/ax/deadline.h"
#include "main/ax/unicode_text.h"
#include "platform/platform.h"

namespace tamsel::ax {
namespace {

// Application elements wait this long whatever deadline is active.
constexpr float kAppMessagingTimeout = 1.5f;

// Only for values that pass isNumber(), as text() ensures: the last branch dereferences asDouble()
// unchecked.
std::string numberText(const Value& v) {
  if (const bool* b = v.asBool()) return *b ? "1" : "0";
  if (const int64_t* i = v.asInt()) return std::to_string(*i);
  // Shortest text that reads back as the same double: 3.5 gives "3.5", 2.0 gives "2".
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v.asDouble());
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Rounds half away from zero; values beyond the integer range are held at its ends.
int64_t roundedInt(double v) {
  // NaN is handled first because clamp would let it through and casting it is undefined. Otherwise
  // 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9.2e18;
  return static_cast<int64_t>(std::round(std::clamp(v, -kMax, kMax)));
}

}  // namespace

// The pids appElement has already sent its two requests to. Clearing the set makes the next
// appElement call for a pid send them again.
std::set<Pid>& askedForTree() {
  static std::set<Pid> asked;
  return asked;
}

void resetAskedForTree() { askedForTree().clear(); }

std::optional<Value> attr(const Element& e, const std::string& name) {
  prep(e);
  Value v;
  AXStatus status = platform::ax().copyAttribute(e, name, &v);
  // Recorded before the early return, so that a time-out or a vanished element is noted although
  // the caller just sees none.
  noteRead(status);
  if (status != AXStatus::Success || v.isNull()) return std::nullopt;
  return v;
}

std::optional<std::string> string(const Element& e, const std::string& name, size_t limit) {
  return text(attr(e, name), limit);
}

std::optional<std::string> text(const std::optional<Value>& v, size_t limit) {
  return text(v ? &*v : nullptr, limit);
}

// A string that is empty after trimming and cutting counts as missing, so callers never receive
// empty text from one. Numbers are written in full, whatever the limit; other kinds of value give
// none.
std::optional<std::string> text(const Value* v, size_t limit) {
  if (!v) return std::nullopt;
  if (const std::string* s = v->asString()) {
    std::string cut = tamsel::text::trimmedPrefix(*s, limit);
    if (cut.empty()) return std::nullopt;
    return cut;
  }
  if (v->isNumber()) return numberText(*v);
  return std::nullopt;
}

std::optional<Rect> frame(const Element& e) {
  std::optional<Value> position = attr(e, "AXPosition");
  // Without a position the size is useless, so the second call to the application is spared.
  if (!position) return std::nullopt;
  return frameOf(position, attr(e, "AXSize"));
}

std::optional<Rect> frameOf(const std::optional<Value>& position, const std::optional<Value>& size) {
  return frameOf(position ? &*position : nullptr, size ? &*size : nullptr);
}

std::optional<Rect> frameOf(const Value* position, const Value* size) {
  if (!position || !size) return std::nullopt;
  const platform::Point* p = position->asPoint();
  const platform::Size* s = size->asSize();
  if (p == nullptr || s == nullptr) return std::nullopt;
  // One infinite or NaN member rejects the whole frame. Negative sizes pass; rectJSON writes their
  // absolute value.
  if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(s->width) || !std::isfinite(s->height)) {
    return std::nullopt;
  }
  return Rect{*p, *s};
}

std::vector<std::string> actions(const Element& e) {
  prep(e);
  std::vector<std::string> names;
  AXStatus status = platform::ax().actionNames(e, &names);
  noteRead(status);
  if (status != AXStatus::Success) return {};
  return names;
}

bool isSecure(const Element& e) { return string(e, "AXSubrole") == "AXSecureTextField"; }

Element appElement(Pid pid) {
  platform::Accessibility& a = platform::ax();
  Element app = a.applicationElement(pid);
  a.setMessagingTimeout(app, kAppMessagingTimeout);
  // insert reports true only for a pid not yet in the set, so the requests are not repeated on
  // later calls. Their statuses are ignored: an application that refuses them still gets its
  // element returned.
  if (askedForTree().insert(pid).second) {
    a.setAttribute(app, "AXManualAccessibility", Value(true));
    a.setAttribute(app, "AXEnhancedUserInterface", Value(true));
  }
  return app;
}

bool alive(const Element& e) {
  // Not sliced, but once the application let a read run out the probe
  // gets the floor like any other read of the request.
  if (requestReads().timedOut) prep(e);
  Value v;
  AXStatus status = platform::ax().copyAttribute(e, "AXRole", &v);
  noteRead(status);
  return status != AXStatus::InvalidUIElement;
}

Json rectJSON(const Rect& r) {
  // Member by member: an initializer list builds and converts a pair array per key.
  Json j = Json::object();
  j["x"] = roundedInt(r.origin.x);
  j["y"] = roundedInt(r.origin.y);
  j["w"] = roundedInt(std::fabs(r.size.width));
  j["h"] = roundedInt(std::fabs(r.size.height));
  return j;
}

bool settable(const Element& e, const std::string& name) {
  prep(e);
  bool can = false;
  AXStatus status = platform::ax().isAttributeSettable(e, name, &can);
  noteRead(status);
  return status == AXStatus::Success && can;
}

long long childCount(const Element& e) {
  prep(e);
  long long count = 0;
  AXStatus status = platform::ax().attributeValueCount(e, "AXChildren", &count);
  noteRead(status);
  if (status != AXStatus::Success) return 0;
  return count;
}

bool ownedBy(const Element& e, Pid pid) {
  Pid owner = 0;
  // The status is tested first, so a failed lookup never matches, not even for pid 0.
  return platform::ax().pidOf(e, &owner) == AXStatus::Success && owner == pid;
}

AXStatus write(const Element& e, const std::string& name, const Value& v) {
  if (!changeMayBeSent()) return AXStatus::CannotComplete;
  prep(e, /*read=*/false);
  AXStatus status = platform::ax().setAttribute(e, name, v);
  noteChange(status);
  return status;
}

AXStatus perform(const Element& e, const std::string& action) {
  if (!changeMayBeSent()) return AXStatus::CannotComplete;
  prep(e, /*read=*/false);
  AXStatus status = platform::ax().performAction(e, action);
  noteChange(status);
  return status;
}

std::vector<Element> elementsOf(const std::optional<Value>& v) {
  std::vector<Element> out;
  if (!v) return out;
  if (const Value::Array* items = v->asArray()) {
    out.reserve(items->size());
    for (const Value& item : *items) {
      // Items that are not elements are skipped, so positions in the result may differ from those
      // in the array.
      if (const Element* e = item.asElement()) out.push_back(*e);
    }
  }
  return out;
}

std::optional<Element> elementOf(const std::optional<Value>& v) {
  if (!v) return std::nullopt;
  if (const Element* e = v->asElement()) return *e;
  return std::nullopt;
}

}  // namespace tamsel::ax
