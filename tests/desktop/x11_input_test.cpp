// Synthesized input as a window of the test receives it.
#include <gtest/gtest.h>

#include <bit>
#include <future>

#include "tests/desktop/support/linux_platform_fixture.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/test_window.h"

#include <X11/X.h>  // modifier masks, after the seam headers

namespace tamsel::desktoptest {
namespace {

using platform::KeyEvent;
using platform::MouseButton;
using platform::MouseEvent;
using platform::MouseEventType;
using platform::Point;
using Kind = ReceivedEvent::Kind;

// Posts keys, clicks and scrolls through the platform's input and compares them with what a
// focused window of the test process receives. SetUp opens and focuses that window and drains its
// early events; the tests then alternate between posting and reading, since events left unread
// would be counted in the next check. Keys are addressed to the test's own process id because the
// focused window belongs to it.
class X11InputTest : public LinuxPlatformFixture<> {
 protected:
  X11InputTest() : LinuxPlatformFixture({.trust = false}) {}

  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = TestWindow::open("input target", 0xffffff);
    ASSERT_TRUE(window_);
    ASSERT_TRUE(window_->focus());
    window_->events(0.2);  // whatever came with the focus
  }

  platform::InputEvents& input() { return *platform_->input; }

  // Turns an offset in the client area into a desktop point: with the area at (100, 80), the
  // offset (40, 30) becomes (140, 110), and the window should report 40 and 30 again.
  Point clientPoint(int dx, int dy) {
    auto area = window_->clientArea();
    return {area.origin.x + dx, area.origin.y + dy};
  }

  // Releases are passed over, so text that comes with one is not counted twice.
  std::string typedText(const std::vector<ReceivedEvent>& events) {
    std::string text;
    for (const auto& e : events)
      if (e.kind == Kind::KeyDown) text += e.text;
    return text;
  }

  std::unique_ptr<TestWindow> window_;
};

TEST_F(X11InputTest, KeysTypeWhatTheirPositionAndModifiersSay) {
  struct Case {
    uint16_t keyCode;
    uint64_t flags;
    std::string text;
    unsigned int mask;
  };
  const Case cases[] = {
      {0, 0, "a", 0},
      {0, platform::kFlagShift, "A", ShiftMask},
      {24, 0, "=", 0},
      {24, platform::kFlagShift, "+", ShiftMask},
      {36, 0, "\r", 0},
      {8, platform::kFlagCommand, "\x03", ControlMask},  // command shortcuts are control ones here
      {8, platform::kFlagControl | platform::kFlagShift, "\x03", ControlMask | ShiftMask},
      {6, platform::kFlagOption, "z", Mod1Mask},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(input().postKeyboardEvent(getpid(), {c.keyCode, true, c.flags, {}}), platform::KeyPost::Posted);
    ASSERT_EQ(input().postKeyboardEvent(getpid(), {c.keyCode, false, c.flags, {}}), platform::KeyPost::Posted);
    // Each modifier is a key of its own with a press and a release. Control with Shift sets two
    // mask bits, which makes 1 + 2 = 3 presses and 6 events to wait for.
    size_t presses = 1 + std::popcount(c.mask);
    auto events = window_->events(2, presses * 2);
    std::vector<ReceivedEvent> keyDowns;
    // Presses without text, as modifiers give, are dropped so that just the key itself remains.
    for (const auto& e : events)
      if (e.kind == Kind::KeyDown && !e.text.empty()) keyDowns.push_back(e);
    ASSERT_EQ(keyDowns.size(), 1u) << "key code " << c.keyCode;
    EXPECT_EQ(keyDowns[0].text, c.text) << "key code " << c.keyCode;
    // Other state bits, such as Caps Lock or a held mouse button, are masked out of the
    // comparison.
    EXPECT_EQ(keyDowns[0].state & (ShiftMask | ControlMask | Mod1Mask), c.mask) << "key code " << c.keyCode;
    EXPECT_EQ(events.back().kind, Kind::KeyUp) << "modifiers must be let go after the key";
  }
}

TEST_F(X11InputTest, UnknownKeyCodesPostNothing) {
  // Any answer but Posted will do; the kind of refusal is left open.
  EXPECT_NE(input().postKeyboardEvent(getpid(), {10, true, 0, {}}), platform::KeyPost::Posted);
  EXPECT_NE(input().postKeyboardEvent(getpid(), {52, true, 0, {}}), platform::KeyPost::Posted);
}

TEST_F(X11InputTest, FunctionKeyPressesAreNotMade) {
  // X11 has no "fn" key: sending F1 without it would be another key than asked.
  EXPECT_EQ(input().postKeyboardEvent(getpid(), {122, true, platform::kFlagFunction, {}}),
            platform::KeyPost::Failed);
  EXPECT_TRUE(window_->events(0.5).empty());
}

TEST_F(X11InputTest, KeysForAProcessWithoutTheFocusAreNotPosted) {
  // The focused window is the test's own; pid 1 owns no window here.
  EXPECT_EQ(input().postKeyboardEvent(1, {0, true, 0, {}}), platform::KeyPost::NoRoute);
  // The same refusal must hold for text, which would otherwise land in the focused window.
  EXPECT_EQ(input().postKeyboardEvent(1, {0, true, 0, u"leak"}), platform::KeyPost::NoRoute);
  EXPECT_TRUE(window_->events(0.5).empty());
}

TEST_F(X11InputTest, TextTypesEveryCharacterIncludingOnesTheLayoutLacks) {
  const std::u16string text = u"Hi, x=1! \u00e9\u20ac\u0416 \U0001F600";
  // Read as an application would, while the keys arrive: borrowed key
  // symbols are only in place for a moment.
  const std::string expected = "Hi, x=1! \u00e9\u20ac\u0416 \U0001F600";
  auto reader = std::async(std::launch::async, [&] {
    std::vector<ReceivedEvent> all;
    // Stops as soon as the text is complete, or after five seconds, so a lost character ends in a
    // failed comparison showing what did arrive and not in a hang.
    for (double end = monotonicSeconds() + 5; monotonicSeconds() < end && typedText(all) != expected;)
      for (auto& e : window_->events(0.1)) all.push_back(e);
    return typedText(all);
  });
  ASSERT_EQ(input().postKeyboardEvent(getpid(), {0, true, 0, text}), platform::KeyPost::Posted);
  // The release carries the text as well, yet the text is expected just once.
  ASSERT_EQ(input().postKeyboardEvent(getpid(), {0, false, 0, text}), platform::KeyPost::Posted);
  // Waits for the reader, which is the sole user of the window while the keys are being posted.
  EXPECT_EQ(reader.get(), expected);
}

TEST_F(X11InputTest, ClicksLandAtThePointWithTheirButton) {
  Point at = clientPoint(40, 30);
  // X11 numbers the buttons left 1, middle 2, right 3, so Center pairs with 2.
  for (auto [button, number] :
       {std::pair{MouseButton::Left, 1u}, {MouseButton::Right, 3u}, {MouseButton::Center, 2u}}) {
    ASSERT_TRUE(input().postMouseEvent({MouseEventType::Moved, button, at, 1}));
    ASSERT_TRUE(input().postMouseEvent({MouseEventType::Down, button, at, 1}));
    ASSERT_TRUE(input().postMouseEvent({MouseEventType::Up, button, at, 1}));
    auto events = window_->events(2, 2);
    // Three posts but two events: the move must not show up among them, and the indexing below
    // needs both.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::ButtonDown);
    EXPECT_EQ(events[1].kind, Kind::ButtonUp);
    for (const auto& e : events) {
      EXPECT_EQ(e.detail, number);
      EXPECT_EQ(e.x, 40);
      EXPECT_EQ(e.y, 30);
    }
  }
}

TEST_F(X11InputTest, ScrollLinesBecomeWheelClicks) {
  struct Case {
    int32_t lines;
    unsigned int button;
    size_t clicks;
  };
  // X11 reports the wheel as buttons, 4 for up and 5 for down, with a press and a release per
  // line. So -3 gives three clicks of button 5, six events, while 0 succeeds and sends nothing.
  for (auto c : {Case{-3, 5, 3}, Case{2, 4, 2}, Case{0, 0, 0}}) {
    ASSERT_TRUE(input().postScrollEvent(clientPoint(50, 50), c.lines));
    auto events = window_->events(1, c.clicks * 2);
    ASSERT_EQ(events.size(), c.clicks * 2) << c.lines;
    for (const auto& e : events) EXPECT_EQ(e.detail, c.button) << c.lines;
  }
}

TEST_F(X11InputTest, WarpMovesThePointerAndInputResetsIdleTime) {
  input().warpPointer({123, 77});
  EXPECT_EQ(input().pointerLocation(), (Point{123, 77}));
  ASSERT_TRUE(input().postMouseEvent({MouseEventType::Moved, MouseButton::Left, {200, 150}, 1}));
  // Checked after a posted move as well as after a warp, since the two take different calls to the
  // same result.
  EXPECT_EQ(input().pointerLocation(), (Point{200, 150}));
  EXPECT_LT(input().secondsSinceLastInput(), 0.5);
  // Nothing is posted during the pause, so the idle time should grow to about 1.3 seconds, which
  // leaves some room above the 1.0 asked for.
  pauseSeconds(1.3);
  EXPECT_GE(input().secondsSinceLastInput(), 1.0);
}

}  // namespace
}  // namespace tamsel::desktoptest
