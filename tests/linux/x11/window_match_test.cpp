// Which X window an accessible window is, from what each toolkit reports.
#include "platform/linux/x11/window_match.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

platform::Rect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// The title defaults to empty, and the extents stay unset unless a test fills them in.
WindowCandidate window(unsigned long id, platform::Rect client, std::string title = "") {
  WindowCandidate c;
  c.id = id;
  c.client = client;
  c.title = std::move(title);
  return c;
}

TEST(WindowMatch, EachToolkitsWayOfReportingItsWindowFindsIt) {
  WindowCandidate plain = window(1, rect(100, 100, 400, 300), "Editor");
  WindowCandidate decorated = window(2, rect(600, 120, 400, 300), "Browser");
  // Left, right, top, bottom: the client area 600,120 400x300 grows to the outer frame 599,100
  // 402x325 that a case below looks for.
  decorated.frameExtents = std::vector<long>{1, 1, 20, 5};
  // Client-side decorations: a 10 px shadow inside the client area, told to the manager.
  WindowCandidate shadowed = window(3, rect(0, 500, 420, 320), "Calculator");
  // These extents shrink the window instead: 0,500 420x320 less 10 px on each side is 10,510
  // 400x300.
  shadowed.gtkFrameExtents = std::vector<long>{10, 10, 10, 10};
  const std::vector<WindowCandidate> all{plain, decorated, shadowed};

  struct Case {
    const char* what;
    platform::Rect frame;
    std::string name;
    unsigned long expected;  // 0: none
  };
  // Apart from the last case the names are empty, so geometry alone must decide. The last case has
  // the title of window 1 but a distant frame: a name does not make up for geometry that fits
  // nothing.
  const Case cases[] = {
      {"the client area", rect(100, 100, 400, 300), "", 1},
      {"1.5 px off still matches", rect(101.5, 98.5, 401.5, 301.5), "", 1},
      {"2 px off does not", rect(102, 100, 400, 300), "", 0},
      {"the outer frame with the manager's decorations", rect(599, 100, 402, 325), "", 2},
      {"inside the toolkit's own shadow", rect(10, 510, 400, 300), "", 3},
      {"the client area of a shadowed window", rect(0, 500, 420, 320), "", 3},
      {"nothing like any of them", rect(5, 5, 50, 50), "Editor", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowCandidate* m = matchWindow(all, c.frame, c.name);
    // No match is a null pointer, shown as 0, an id none of the windows uses.
    EXPECT_EQ(m ? m->id : 0, c.expected);
  }
}

TEST(WindowMatch, TwinsAreToldApartByNameOnlyAndNeverGuessed) {
  const std::vector<WindowCandidate> twins{window(1, rect(0, 0, 300, 200), "One"),
                                           window(2, rect(0, 0, 300, 200), "Two")};
  // Both windows fit exactly, so without a name the answer is none rather than the first in the
  // list.
  EXPECT_EQ(matchWindow(twins, rect(0, 0, 300, 200), ""), nullptr);
  const WindowCandidate* two = matchWindow(twins, rect(0, 0, 300, 200), "Two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->id, 2u);
  const std::vector<WindowCandidate> sameName{window(1, rect(0, 0, 300, 200), "Same"),
                                              window(2, rect(0, 0, 300, 200), "Same")};
  // A name that fits both twins settles nothing, so the result is none again.
  EXPECT_EQ(matchWindow(sameName, rect(0, 0, 300, 200), "Same"), nullptr);
}

TEST(WindowMatch, AnUndeclaredBorderIsAcceptedOnlyForTheWindowOfTheSameName) {
  // GTK 4 under a manager without _GTK_FRAME_EXTENTS: 10 px larger X window.
  const std::vector<WindowCandidate> all{window(7, rect(0, 528, 365, 496), "Calculator"),
                                         window(8, rect(0, 0, 800, 600), "Other")};
  // The frame is 355x486 and the X window 365x496 at the same origin. That is past the 2 px that
  // already fails above, so only the equal title lets window 7 match.
  const WindowCandidate* m = matchWindow(all, rect(0, 528, 355, 486), "Calculator");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, 7u);
  // The same frame is refused when the name is empty or belongs to another window, even though
  // window 7 is the only one near it.
  EXPECT_EQ(matchWindow(all, rect(0, 528, 355, 486), ""), nullptr);
  EXPECT_EQ(matchWindow(all, rect(0, 528, 355, 486), "Settings"), nullptr);
}

}  // namespace
}  // namespace tamsel::linuxdesk
