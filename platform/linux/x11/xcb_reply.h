// XCB replies owned and freed in one place, and property reads that answer as the Xlib ones do.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/connection.h"

namespace tamsel::linuxdesk {

struct FreeXcbReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeXcbReply>;

/// The reply to one request, or null when it failed (window gone, server
/// gone); the error itself tells nothing more.
template <typename R, typename Cookie>
XcbReply<R> awaitXcb(R* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                     Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  XcbReply<R> r(reply(c, cookie, &error));
  std::free(error);
  return r;
}

inline xcb_get_property_cookie_t askProperty(xcb_connection_t* c, XWindow w, XAtom property, XAtom type) {
  return xcb_get_property(c, 0, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(property),
                          static_cast<xcb_atom_t>(type), 0, 1 << 20);
}

inline XcbReply<xcb_get_property_reply_t> awaitProperty(xcb_connection_t* c, xcb_get_property_cookie_t k) {
  return awaitXcb(xcb_get_property_reply, c, k);
}

/// Like the Xlib reads: false when the property is missing or has another
/// type (unless any is asked for) or format.
inline bool propertyMatches(const xcb_get_property_reply_t* r, XAtom type, uint8_t format) {
  if (!r || r->type == XCB_ATOM_NONE || r->format != format) return false;
  return type == XCB_GET_PROPERTY_TYPE_ANY || r->type == type;
}

inline std::optional<std::vector<uint32_t>> propertyCardinals(const xcb_get_property_reply_t* r, XAtom type) {
  if (!propertyMatches(r, type, 32)) return std::nullopt;
  auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}

inline std::optional<std::string> propertyText(const xcb_get_property_reply_t* r, XAtom type) {
  if (!propertyMatches(r, type, 8)) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<size_t>(xcb_get_property_value_length(r)));
}

}  // namespace tamsel::linuxdesk
