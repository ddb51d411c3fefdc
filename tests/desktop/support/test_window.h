#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11/connection.h"

namespace tamsel::desktoptest {

/// What a test window received.
struct ReceivedEvent {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp } kind;
  unsigned int detail = 0;  ///< key code or button number
  unsigned int state = 0;   ///< modifier mask at the time
  int x = 0, y = 0;         ///< pointer, window coordinates
  std::string text;         ///< what a key press types (UTF-8), looked up on arrival
};

/// A plain top-level window of the test process, filled with one colour,
/// managed by the window manager, that records the input it receives.
class TestWindow {
 public:
  /// Null when there is no display or the window manager never framed it.
  static std::unique_ptr<TestWindow> open(const std::string& title, unsigned long rgb, int width = 300,
                                          int height = 200);
  ~TestWindow();

  linuxdesk::XWindow id() const { return window_; }
  /// Gives it the keyboard focus and waits until it has it.
  bool focus();
  /// Reads what arrived within `seconds` (stops early once `atLeast` arrived).
  std::vector<ReceivedEvent> events(double seconds, size_t atLeast = SIZE_MAX);
  /// The client area in root coordinates.
  platform::Rect clientArea();

 private:
  TestWindow() = default;
  linuxdesk::XDisplay* display_ = nullptr;
  linuxdesk::XWindow window_ = 0;
  void* inputContext_ = nullptr;
  void* inputMethod_ = nullptr;
};

}  // namespace tamsel::desktoptest
