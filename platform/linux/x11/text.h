// Window titles decoded as X defines them: Latin-1 STRING, COMPOUND_TEXT, validated UTF8_STRING.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/x11/connection.h"

namespace tamsel::linuxdesk {

/// How a text property's bytes are encoded, from its type.
enum class XTextEncoding {
  Latin1,        ///< STRING
  Utf8,          ///< UTF8_STRING
  CompoundText,  ///< COMPOUND_TEXT, and any other type of format 8
};

/// The bytes as valid UTF-8: every byte that is not part of a valid
/// sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
/// ISO 8859-1 bytes as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);
/// COMPOUND_TEXT as UTF-8 without a display: ASCII and Latin-1 (its
/// starting sets) and UTF-8 segments (ESC % G ... ESC % @) are decoded; text
/// in any other set comes out as U+FFFD.
std::string compoundTextToUtf8(std::string_view bytes);

/// Property text as X defines its type. With a display, COMPOUND_TEXT goes
/// through Xlib's own converter (falling back to the decoder above).
std::string decodeXText(XDisplay* d, std::string_view bytes, XTextEncoding encoding);

/// A format-8 window property of any type, decoded as its type says; none
/// when the window or property is missing or has another format.
std::optional<std::string> windowText(XDisplay* d, XWindow w, XAtom property, XAtom utf8String);

/// The encoding of a property of type `type`; `utf8String` is UTF8_STRING.
XTextEncoding encodingOf(XAtom type, XAtom utf8String);

}  // namespace tamsel::linuxdesk
