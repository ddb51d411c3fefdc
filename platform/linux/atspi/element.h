// The backend's element: an accessibility object (bus name, path) and the face it shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/element.h"
#include "platform/linux/dbus/atspi_bus.h"

namespace tamsel::linuxdesk {

/// An accessibility object, identified by its application's bus name and its
/// object path. A menu that sits directly in a menu bar has a second face,
/// the menu-bar title, so that it looks like a title holding its menu. An
/// application that runs but is not on the bus is Unexposed: reads of it
/// answer that accessibility is off for it.
class AtspiElement : public platform::ElementRef {
 public:
  enum class Face { Object, BarItem, SystemWide, Unexposed };

  AtspiElement(ObjectRef object, Face face) : object_(std::move(object)), face_(face) {}

  const ObjectRef& object() const { return object_; }
  Face face() const { return face_; }
  /// Per-element messaging time-out in seconds; 0 means the application's.
  float timeout() const { return timeout_; }
  void setTimeout(float seconds) const { timeout_ = seconds; }

  bool sameAs(const platform::ElementRef& other) const override {
    auto* o = dynamic_cast<const AtspiElement*>(&other);
    return o && o->face_ == face_ && o->object_ == object_;
  }
  size_t identityHash() const override {
    size_t h = std::hash<std::string>{}(object_.bus);
    h ^= std::hash<std::string>{}(object_.path) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(face_);
  }

 private:
  ObjectRef object_;
  Face face_;
  mutable float timeout_ = 0;
};

inline platform::Element makeElement(ObjectRef object, AtspiElement::Face face = AtspiElement::Face::Object) {
  return platform::Element(std::make_shared<const AtspiElement>(std::move(object), face));
}

}  // namespace tamsel::linuxdesk
