// An XCB connection of its own, for reads off the request thread.
#pragma once

#include <string>

#include "platform/linux/x11/connection.h"

struct xcb_connection_t;

namespace tamsel::linuxdesk {

/// An XCB connection to the X server, opened on first use. Unlike Xlib, XCB
/// never ends the process when the server goes away: the connection only
/// reports an error, and is then reopened on a later call (at most once a
/// second). Not thread-safe: its owner serialises the calls.
class XcbConnection {
 public:
  /// `name` is the display name; empty means $DISPLAY.
  explicit XcbConnection(std::string name = "");
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  /// The open connection, or null when there is none (no server, server
  /// gone and not back yet).
  xcb_connection_t* get();
  /// The root window of the default screen; 0 without a connection.
  XWindow root() const { return root_; }
  /// Whether there is no connection or its server went away.
  bool lost() const;
  /// Counts the connections opened so far; cached server facts (atoms) are
  /// valid while it stays the same.
  int generation() const { return generation_; }

 private:
  void close();

  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  XWindow root_ = 0;
  int generation_ = 0;
  double lastAttempt_ = -1e9;
};

}  // namespace tamsel::linuxdesk
