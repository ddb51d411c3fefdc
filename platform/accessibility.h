#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/status.h"
#include "platform/value.h"

namespace tamsel::platform {

/// Other applications' accessibility trees. Every call is synchronous,
/// returns a status and never throws; each waits at most the element's
/// messaging time-out (the application element's, unless set on the element).
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  /// The root element of the application with this pid (never fails; calls on
  /// it answer InvalidUIElement or CannotComplete when there is no such app).
  virtual Element applicationElement(Pid pid) = 0;
  /// The element that stands for the whole desktop (hit tests, focus).
  virtual Element systemWideElement() = 0;

  virtual AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) = 0;
  /// Reads several attributes in one exchange. On success `out` holds exactly
  /// one entry per name: a value, the null value for a missing attribute, or
  /// an error box for that attribute's own failure.
  virtual AXStatus copyAttributes(const Element& e, std::span<const std::string> names,
                                  std::vector<Value>* out) = 0;
  virtual AXStatus setAttribute(const Element& e, const std::string& name, const Value& value) = 0;
  virtual AXStatus isAttributeSettable(const Element& e, const std::string& name, bool* settable) = 0;
  virtual AXStatus attributeValueCount(const Element& e, const std::string& name, long long* count) = 0;
  virtual AXStatus actionNames(const Element& e, std::vector<std::string>* out) = 0;
  virtual AXStatus performAction(const Element& e, const std::string& action) = 0;
  /// The deepest element under a screen point; `root` is an application or
  /// the system-wide element.
  virtual AXStatus elementAtPosition(const Element& root, float x, float y, Element* out) = 0;
  virtual AXStatus pidOf(const Element& e, Pid* out) = 0;
  /// Sets how long calls on this element may wait (seconds; 0 = default).
  virtual AXStatus setMessagingTimeout(const Element& e, float seconds) = 0;

  /// Whether this desktop's command key is Control: its applications put
  /// their menu shortcuts there, and a command flag is pressed as Control.
  virtual bool commandKeyIsControl() { return false; }

  /// Whether this process may read other applications' interfaces.
  virtual bool isProcessTrusted() = 0;
  /// The same, asking for access where the platform can (may prompt).
  virtual bool requestTrust() = 0;
};

}  // namespace tamsel::platform
