// Keyboard events for one X11 process and nobody else: XTest under its focus, its own window, or insertion.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/input_events.h"
#include "platform/linux/input/key_routes.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/ewmh.h"

namespace tamsel::linuxdesk {

/// How an insertion through the accessibility API went.
enum class Insertion {
  Inserted,   ///< the text went in
  Refused,    ///< nothing was changed
  Uncertain,  ///< the field may have changed without taking the whole text
};
/// Puts text in at the caret of the process's focused editable text through
/// the accessibility API.
using TextInserter = std::function<Insertion(platform::Pid, const std::u16string&)>;

/// How a keyboard event reached its process.
enum class KeyRoute {
  Unrouted,     ///< no route reaches that process alone; nothing was sent
  FocusXTest,   ///< XTest, the process itself holding the input focus
  WindowEvent,  ///< key events sent to the process's own window
  Insertion,    ///< the text put in at the caret through the accessibility API
};
const char* keyRouteName(KeyRoute r);

/// Keyboard events for one process and nobody else. In order of preference:
/// XTest while a window of the process holds the input focus (checked with
/// the server grabbed, right before the keys go out, so the focus cannot
/// move in between); key events sent to the process's own window where its
/// toolkit handles them; for text, insertion at the caret. Otherwise
/// nothing is sent. A key-down carries the whole press (modifiers, key,
/// release), so no key is ever left held when the focus moves; its key-up
/// then has nothing left to do. A continuing key-down goes to the window
/// the keys before it went to, and only while that is still the process's
/// front-most window and the process made no other top-level window (a
/// dialog) since typing began; otherwise WindowChanged.
/// Function-key ("fn") presses have no X11 counterpart and are not made.
class X11KeyDelivery {
 public:
  X11KeyDelivery(std::shared_ptr<X11Connection> x, TextInserter insert);

  platform::KeyPost post(platform::Pid pid, const platform::KeyEvent& event);
  /// The route of the last event posted.
  KeyRoute lastRoute() const { return lastRoute_; }

 private:
  struct Sink;
  struct XTestSink;
  struct WindowSink;

  // Call with the lock held.
  Toolkit toolkitOf(platform::Pid pid);
  platform::KeyPost press(XDisplay* d, Sink& sink, const platform::KeyEvent& event);
  platform::KeyPost type(XDisplay* d, Sink& sink, const std::u16string& text);

  std::shared_ptr<X11Connection> x_;
  TextInserter insert_;
  EwmhAtomCache atoms_;
  struct Cached {
    Toolkit toolkit;
    double at;
  };
  std::map<platform::Pid, Cached> toolkits_;
  /// Per process, where typing began: its key window (none when it showed
  /// none) and the top-level windows there were, so that a new one is seen
  /// as soon as it is made.
  struct KeyWindow {
    std::optional<XWindow> window;
    std::set<XWindow> seen;
  };
  std::map<platform::Pid, KeyWindow> keyWindows_;
  long pings_ = 0;
  /// The key-down whose press is complete, awaiting its key-up.
  std::optional<std::pair<platform::Pid, platform::KeyEvent>> pressed_;
  KeyRoute lastRoute_ = KeyRoute::Unrouted;
};

}  // namespace tamsel::linuxdesk
