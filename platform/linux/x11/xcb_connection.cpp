// An XCB connection of its own, for reads off the request thread.
#include "platform/linux/x11/xcb_connection.h"

#include <time.h>
#include <xcb/xcb.h>

namespace tamsel::linuxdesk {
namespace {

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

XcbConnection::XcbConnection(std::string name) : name_(std::move(name)) {}

XcbConnection::~XcbConnection() { close(); }

void XcbConnection::close() {
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
  root_ = 0;
}

xcb_connection_t* XcbConnection::get() {
  if (connection_ && xcb_connection_has_error(connection_)) close();
  if (connection_) return connection_;
  double now = monotonicSeconds();
  if (now - lastAttempt_ < 1.0) return nullptr;
  lastAttempt_ = now;
  int screen = 0;
  // A failed connect still hands back an object, in the error state.
  xcb_connection_t* c = xcb_connect(name_.empty() ? nullptr : name_.c_str(), &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  connection_ = c;
  root_ = it.data->root;
  ++generation_;
  return connection_;
}

bool XcbConnection::lost() const { return !connection_ || xcb_connection_has_error(connection_); }

}  // namespace tamsel::linuxdesk
