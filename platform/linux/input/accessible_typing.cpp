// Typed text put in through the accessibility API where no key reaches the process alone.
#include "platform/linux/input/accessible_typing.h"

#include "platform/linux/input/x11_keymap.h"

namespace tamsel::linuxdesk {
namespace {

using platform::AXStatus;

// Encodes each code point in one to four bytes, with the lead byte's high bits giving the length.
// U+20AC takes the three-byte branch: 0xe0 | 2, 0x80 | 0x02, 0x80 | 0x2c, so e2 82 ac.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (char32_t cp : codePoints(text)) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

}  // namespace

TextInserter accessibleTyping(platform::Accessibility& ax) {
  // Each check runs before anything is written, so Refused means the text did not go in and
  // X11KeyDelivery::post can still answer NoRoute. The lambda holds `ax` by reference only.
  return [&ax](platform::Pid pid, const std::u16string& text) {
    platform::Value focused;
    if (ax.copyAttribute(ax.applicationElement(pid), "AXFocusedUIElement", &focused) != AXStatus::Success)
      return Insertion::Refused;
    const platform::Element* element = focused.asElement();
    // A successful read may still hold no element, so both the type and the null element are
    // checked before use.
    if (!element || element->isNull()) return Insertion::Refused;
    // The element must be the process's own: focus is read per application.
    platform::Pid owner = 0;
    if (ax.pidOf(*element, &owner) != AXStatus::Success || owner != pid) return Insertion::Refused;
    platform::Value subrole;
    if (ax.copyAttribute(*element, "AXSubrole", &subrole) == AXStatus::Success && subrole.asString() &&
        *subrole.asString() == "AXSecureTextField")
      return Insertion::Refused;
    bool settable = false;
    if (ax.isAttributeSettable(*element, "AXSelectedText", &settable) != AXStatus::Success || !settable)
      return Insertion::Refused;
    // Sets the selected text, not the whole value, so the rest of the field stays as it is.
    switch (ax.setAttribute(*element, "AXSelectedText", platform::Value(utf8(text)))) {
      case AXStatus::Success:
        return Insertion::Inserted;
      // The text may or may not have gone in; post() reports this as Failed, not as NoRoute.
      case AXStatus::CannotComplete:
        return Insertion::Uncertain;
      default:
        return Insertion::Refused;
    }
  };
}

}  // namespace tamsel::linuxdesk
