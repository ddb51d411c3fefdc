#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::platform {

/// Modifier flag masks of a keyboard event, with the platform's values.
enum : uint64_t {
  kFlagShift = 0x00020000,
  kFlagControl = 0x00040000,
  kFlagOption = 0x00080000,
  kFlagCommand = 0x00100000,
  kFlagFunction = 0x00800000,
  kFlagCapsLock = 0x00010000,
  kFlagHelp = 0x00400000,
  kFlagNumericPad = 0x00200000,
};

struct KeyEvent {
  uint16_t keyCode = 0;
  bool down = true;
  uint64_t flags = 0;
  std::u16string unicode;  ///< text the event types, when set
  /// Goes on with the keys of the process's previous key-down: the event
  /// goes to the window those went to, and is not posted (WindowChanged)
  /// once another window of the process is in front of it or it is gone.
  bool continues = false;
};

enum class MouseButton { Left, Right, Center };
enum class MouseEventType { Down, Up, Moved, Dragged };

struct MouseEvent {
  MouseEventType type = MouseEventType::Moved;
  MouseButton button = MouseButton::Left;
  Point location;
  int64_t clickState = 1;
  /// When set, the event goes out only while the window under the point is
  /// this process's; otherwise nothing is posted and posting fails.
  Pid target = 0;
};

/// How a keyboard event went.
enum class KeyPost {
  Posted,   ///< handed to the process
  Failed,   ///< the event could not be made; nothing was posted
  NoRoute,  ///< no route reaches that process alone; nothing was posted
  /// A continuing event whose window no longer takes the process's keys
  /// (another window or dialog opened in front, or it went away); nothing
  /// was posted.
  WindowChanged,
};

/// Synthesized input. Pointer posting returns false when the event cannot be made.
class InputEvents {
 public:
  virtual ~InputEvents() = default;
  /// Keyboard event delivered to one process and to nothing else: when the
  /// backend cannot reach that process alone it posts nothing (NoRoute).
  virtual KeyPost postKeyboardEvent(Pid pid, const KeyEvent& event) = 0;
  /// Pointer event at a screen point, delivered to whatever is under it.
  virtual bool postMouseEvent(const MouseEvent& event) = 0;
  /// Scroll by whole lines (negative: content moves up) at a screen point;
  /// `target` as for pointer events.
  virtual bool postScrollEvent(Point location, int32_t lines, Pid target = 0) = 0;
  virtual std::optional<Point> pointerLocation() = 0;
  virtual void warpPointer(Point location) = 0;
  /// Seconds since the user's last input of any kind.
  virtual double secondsSinceLastInput() = 0;
};

}  // namespace tamsel::platform
