// Window titles decoded as X defines them: Latin-1 STRING, COMPOUND_TEXT, validated UTF8_STRING.
#include "platform/linux/x11/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamsel::linuxdesk {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr char ESC = '\x1b';

void appendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at `at`, 0 when there is none.
size_t validSequence(std::string_view s, size_t at) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(at);
  if (c < 0x80) return 1;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || at + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((b(at + i) & 0xC0) != 0x80) return 0;
  unsigned char c1 = b(at + 1);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 > 0x8F))
    return 0;
  return len;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = validSequence(bytes, i);
    if (len == 0) {
      out.append(REPLACEMENT);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendCodePoint(out, static_cast<unsigned char>(c));
  return out;
}

std::string compoundTextToUtf8(std::string_view bytes) {
  enum class Set { Default, Utf8, Unknown };
  Set set = Set::Default;
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == ESC) {
      // An escape sequence: ESC, intermediate bytes 0x20-0x2F, one final byte.
      size_t end = i + 1;
      while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F) ++end;
      std::string_view seq = bytes.substr(i, end < bytes.size() ? end + 1 - i : end - i);
      if (seq == "\x1b%G") {
        set = Set::Utf8;
      } else if (seq == "\x1b%@" || seq == "\x1b(B" || seq == "\x1b-A") {
        set = Set::Default;
      } else {
        set = Set::Unknown;
      }
      i += seq.size();
      continue;
    }
    if (set == Set::Utf8) {
      size_t next = bytes.find(ESC, i);
      if (next == std::string_view::npos) next = bytes.size();
      out.append(validUtf8(bytes.substr(i, next - i)));
      i = next;
      continue;
    }
    auto c = static_cast<unsigned char>(bytes[i]);
    bool control = c < 0x20 && c != '\n' && c != '\t';
    if (set == Set::Unknown && c >= 0x20) {
      out.append(REPLACEMENT);
    } else if (control || (c >= 0x80 && c < 0xA0)) {
      out.append(REPLACEMENT);
    } else {
      appendCodePoint(out, c);
    }
    ++i;
  }
  return out;
}

std::string decodeXText(XDisplay* d, std::string_view bytes, XTextEncoding encoding) {
  switch (encoding) {
    case XTextEncoding::Latin1:
      return latin1ToUtf8(bytes);
    case XTextEncoding::Utf8:
      return validUtf8(bytes);
    case XTextEncoding::CompoundText:
      break;
  }
  if (d && !bytes.empty()) {
    XTextProperty prop{};
    std::string copy(bytes);
    prop.value = reinterpret_cast<unsigned char*>(copy.data());
    prop.encoding = XInternAtom(d, "COMPOUND_TEXT", False);
    prop.format = 8;
    prop.nitems = copy.size();
    char** list = nullptr;
    int count = 0;
    // A positive answer counts characters it could not convert; the rest is there.
    if (prop.encoding != None && Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list) {
      std::string out;
      for (int i = 0; i < count; ++i) out.append(list[i] ? list[i] : "");
      XFreeStringList(list);
      return validUtf8(out);
    }
    if (list) XFreeStringList(list);
  }
  return compoundTextToUtf8(bytes);
}

std::optional<std::string> windowText(XDisplay* d, XWindow w, XAtom property, XAtom utf8String) {
  if (!d || w == None || property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  X11ErrorTrap trap(d);
  int rc = XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                              &after, &data);
  std::optional<std::string> out;
  if (!trap.failed(false) && rc == Success && data && format == 8)
    out =
        decodeXText(d, std::string_view(reinterpret_cast<char*>(data), count), encodingOf(type, utf8String));
  if (data) XFree(data);
  return out;
}

XTextEncoding encodingOf(XAtom type, XAtom utf8String) {
  if (type == XA_STRING) return XTextEncoding::Latin1;
  if (type != None && type == utf8String) return XTextEncoding::Utf8;
  return XTextEncoding::CompoundText;
}

}  // namespace tamsel::linuxdesk
