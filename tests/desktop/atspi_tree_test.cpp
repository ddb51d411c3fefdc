// The AT-SPI service against real toolkit applications, checked against
// what an independent reader (pyatspi) sees of the same application.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "main/frame/json.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

using linuxdesk::AtspiElement;
using platform::AXStatus;
using platform::Element;
using platform::Value;

// Walks accessibility trees breadth first through the platform seam and compares them, by object
// path, with the records a pyatspi script prints for the same process. Other tests use the same
// walk to pick elements to press, write to, or read while the application is stopped or killed.
// The fixture waits for a window with content before a test walks it. walk() picks values by
// position in this list: 0 role, 2 title, 3 position, 4 size, 5 value, 6 children. A name inserted
// or moved here must be followed there.
const std::string kNames[] = {"AXRole", "AXSubrole", "AXTitle", "AXPosition", "AXSize", "AXValue", "AXChildren"};

// One element as the walk read it. An attribute that is absent or of another type leaves its field
// empty, so an empty title does not tell the two apart.
struct Seen {
  Element element;
  std::string path;
  std::string role;
  std::string title;
  // Position and size are set independently; frame checks need both and skip the element
  // otherwise.
  std::optional<platform::Point> position;
  std::optional<platform::Size> size;
  Value value;
  std::vector<std::string> children;  ///< object paths, in order
};

// Gives an empty string for an element that is not an AT-SPI one or whose face is not Object.
// Callers take that as having no counterpart among the reader's records.
std::string pathOf(const Element& e) {
  auto* a = e.as<AtspiElement>();
  return a && a->face() == AtspiElement::Face::Object ? a->object().path : "";
}

// Breadth first through the seam, as the core walks.
std::vector<Seen> walk(platform::Accessibility& ax, const Element& root, size_t limit = 5000) {
  std::vector<Seen> out;
  std::deque<Element> queue{root};
  // The limit counts recorded elements, not queued ones or failed reads. Nothing remembers visited
  // objects, so an object listed by two parents is recorded twice, and the limit is what ends a
  // cycle.
  while (!queue.empty() && out.size() < limit) {
    Element e = queue.front();
    queue.pop_front();
    std::vector<Value> values;
    // A failed read drops this element and its subtree, but the walk goes on. The parent recorded
    // earlier still lists the dropped path as a child, which the child order comparison would
    // report as a mismatch.
    if (ax.copyAttributes(e, kNames, &values) != AXStatus::Success) continue;
    Seen s;
    s.element = e;
    s.path = pathOf(e);
    if (auto* r = values[0].asString()) s.role = *r;
    if (auto* t = values[2].asString()) s.title = *t;
    if (auto* p = values[3].asPoint()) s.position = *p;
    if (auto* z = values[4].asSize()) s.size = *z;
    s.value = values[5];
    if (auto* kids = values[6].asArray()) {
      for (const auto& k : *kids) {
        if (auto* ke = k.asElement()) {
          queue.push_back(*ke);
          // Recorded when listed, before the child itself is read. A walk cut by its limit
          // therefore names children that have no record of their own.
          s.children.push_back(pathOf(*ke));
        }
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

// pyatspi's view: one record per element, keyed by object path.
std::map<std::string, Json> independentView(platform::Pid pid) {
  std::map<std::string, Json> out;
  // The script's stderr is discarded, so a failure shows only as missing output. The map is then
  // empty, which callers assert against before comparing anything.
  auto text = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/bench/atspi/pyatspi_walk.py --dump " +
                            std::to_string(pid) + " 2>/dev/null");
  if (!text) return out;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON parses to a discarded value, which is
    // not an object and is skipped. If a path occurs twice, the later record replaces the earlier
    // one.
    auto j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("path")) out[j["path"].get<std::string>()] = j;
  }
  return out;
}

// The core's role for the role names pyatspi prints.
std::optional<std::string> expectedRole(const std::string& roleName, const std::vector<std::string>& states) {
  auto has = [&](const char* s) { return std::find(states.begin(), states.end(), s) != states.end(); };
  // Names with one fixed role whatever the states are. Toggle buttons and texts are handled apart
  // below, because their role depends on a state.
  static const std::map<std::string, std::string> kPlain{
      {"push button", "AXButton"},   {"check box", "AXCheckBox"},      {"radio button", "AXRadioButton"},
      {"label", "AXStaticText"},     {"slider", "AXSlider"},           {"spin button", "AXIncrementor"},
      {"scroll pane", "AXScrollArea"}, {"page tab list", "AXTabGroup"}, {"page tab", "AXRadioButton"},
      {"frame", "AXWindow"},         {"filler", "AXGroup"},            {"panel", "AXGroup"},
      {"table cell", "AXCell"},      {"icon", "AXImage"},              {"image", "AXImage"},
      {"menu item", "AXMenuItem"},   {"table", "AXTable"},             {"list box", "AXList"},
  };
  if (roleName == "toggle button") return has("expandable") ? "AXDisclosureTriangle" : "AXCheckBox";
  if (roleName == "text") return has("multi line") ? "AXTextArea" : "AXTextField";
  auto it = kPlain.find(roleName);
  // A role name without an entry gives no expectation, so the caller leaves that element's role
  // unchecked rather than failing.
  if (it == kPlain.end()) return std::nullopt;
  return it->second;
}

// The reader's children of an object as the walk presents them: a child the
// walk leaves out (a hidden popover) is dropped, one it passes through (a
// wrapper panel) stands for its own children.
void presentedChildren(const std::map<std::string, Json>& theirs, const std::set<std::string>& seen,
                       const std::string& path, std::vector<std::string>* out, int depth = 0) {
  // The depth limit ends the recursion if unseen objects contain each other; up to eight nested
  // unseen levels are looked through.
  auto it = theirs.find(path);
  if (it == theirs.end() || !it->second.contains("children") || depth > 8) return;
  for (const auto& c : it->second["children"]) {
    const std::string kid = c.get<std::string>();
    if (seen.count(kid)) {
      out->push_back(kid);
    } else {
      // The child's own children take its place in the order. If a parent lists X, W, Y and the
      // unseen W lists A, B, the result is X, A, B, Y; an unseen child with no presented
      // descendants adds nothing.
      presentedChildren(theirs, seen, kid, out, depth + 1);
    }
  }
}

// Every element lists its children in the order the toolkit answers them
// one by one. Returns how many lists were compared.
int expectChildrenInTheReadersOrder(const std::vector<Seen>& ours, const std::map<std::string, Json>& theirs) {
  std::set<std::string> seen;
  for (const auto& s : ours) seen.insert(s.path);
  int compared = 0;
  for (const auto& s : ours) {
    if (s.path.empty() || !theirs.count(s.path)) continue;
    std::vector<std::string> expected;
    presentedChildren(theirs, seen, s.path, &expected);
    std::vector<std::string> listed;
    for (const auto& c : s.children) {
      // Children without an object path are left out, since the reader's list could not name them.
      if (!c.empty()) listed.push_back(c);
    }
    EXPECT_EQ(listed, expected) << "children of " << s.path << " " << s.role << " " << s.title;
    // Adds one only for a non-empty list. Leaves are still compared, and must be empty on both
    // sides, but they do not help a caller reach its minimum count.
    compared += !expected.empty();
  }
  return compared;
}

class AtspiDesktopTest : public LinuxPlatformFixture<> {
 protected:
  // The base set-up has to run first, because platform_ is read right after it. Without a
  // platform, ax_ stays null.
  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (platform_) ax_ = platform_->accessibility.get();
  }

  /// Starts `program` and waits until its tree shows a window with content.
  std::unique_ptr<DesktopApp> startApp(const std::string& program) {
    auto app = DesktopApp::start(program);
    if (!app || !app->waitForWindow()) return nullptr;
    // Two conditions in turn: the application lists a window, then a walk capped at 30 elements
    // fills its cap. The cap keeps each poll short, however large the tree is.
    bool ready = eventually(
        [&] {
          Element root = ax_->applicationElement(app->pid());
          Value windows;
          if (ax_->copyAttribute(root, "AXWindows", &windows) != AXStatus::Success || !windows.asArray() ||
              windows.asArray()->empty()) {
            return false;
          }
          return walk(*ax_, root, 30).size() >= 30;
        },
        90);
    // The move is needed because the owning pointer cannot be copied out of a conditional
    // expression. When the tree never became ready, the local handle is destroyed on return and
    // the caller gets null.
    return ready ? std::move(app) : nullptr;
  }

  // Returns the first match in walk order, so the shallowest one wins when titles repeat. No match
  // gives a null element, which callers check with isNull().
  Element firstWithTitle(const std::vector<Seen>& seen, const std::string& role, const std::string& title) {
    for (const auto& s : seen) {
      if (s.role == role && s.title == title) return s.element;
    }
    return {};
  }

  // Borrowed from platform_, which owns the service; it must not be used after that service is
  // replaced or destroyed.
  platform::Accessibility* ax_ = nullptr;
};

// Compares in both directions: first which objects exist, then role, name, frame and toggle state
// for the objects both sides have, and last the order of children.
TEST_F(AtspiDesktopTest, Gtk3TreeMatchesTheIndependentReader) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  auto ours = walk(*ax_, ax_->applicationElement(app->pid()));
  auto theirs = independentView(app->pid());
  ASSERT_FALSE(theirs.empty()) << "pyatspi saw nothing";

  // The same objects, except that the reader also follows what GTK 3 lists
  // under a window but parents elsewhere (its buttons' hidden popovers).
  std::set<std::string> ourPaths;
  for (const auto& s : ours) {
    if (!s.path.empty()) ourPaths.insert(s.path);
  }
  for (const auto& path : ourPaths) EXPECT_TRUE(theirs.count(path)) << path;
  for (const auto& [path, rec] : theirs) {
    if (ourPaths.count(path)) continue;
    auto states = rec.value("states", std::vector<std::string>{});
    // An object only the reader has is accepted as long as it is not showing. A showing object
    // that the walk left out or passed through fails here.
    EXPECT_EQ(std::count(states.begin(), states.end(), "showing"), 0) << "missed " << rec.dump();
  }

  int compared = 0;
  for (const auto& s : ours) {
    auto it = theirs.find(s.path);
    if (it == theirs.end()) continue;
    const Json& rec = it->second;
    auto states = rec.value("states", std::vector<std::string>{});
    if (auto role = expectedRole(rec.value("role", ""), states)) {
      EXPECT_EQ(s.role, *role) << s.path << " " << rec.dump();
    }
    std::string name = rec.value("name", "");
    // Unnamed objects and menus are exempt from the title check; for the rest the title must equal
    // the reader's name exactly.
    if (!name.empty() && s.role != "AXMenu") {
      EXPECT_EQ(s.title, name) << s.path;
    }
    // Extents are x, y, width, height. Each may differ by one: an x of 101 against 100 passes, 102
    // fails.
    if (rec.contains("extents") && s.position && s.size) {
      auto ext = rec["extents"].get<std::vector<int>>();
      EXPECT_LE(std::abs(s.position->x - ext[0]), 1) << s.path;
      EXPECT_LE(std::abs(s.position->y - ext[1]), 1) << s.path;
      EXPECT_LE(std::abs(s.size->width - ext[2]), 1) << s.path;
      EXPECT_LE(std::abs(s.size->height - ext[3]), 1) << s.path;
    }
    std::string r = rec.value("role", "");
    if (r == "check box" || r == "radio button" || r == "toggle button") {
      bool checked = std::find(states.begin(), states.end(), "checked") != states.end();
      bool mixed = std::find(states.begin(), states.end(), "indeterminate") != states.end();
      if (s.role != "AXDisclosureTriangle") {
        // Mixed takes precedence: an element whose states hold both "checked" and "indeterminate"
        // must read 2, not 1. Disclosure triangles are excluded, as their value is not compared
        // with the checked state.
        EXPECT_EQ(s.value.integer(), mixed ? 2 : (checked ? 1 : 0)) << s.path;
      }
    }
    ++compared;
  }
  // The loop passes over elements without a counterpart, so without this minimum it could succeed
  // having compared almost nothing.
  EXPECT_GT(compared, 150);
  EXPECT_GT(expectChildrenInTheReadersOrder(ours, theirs), 40);
}

TEST_F(AtspiDesktopTest, Gtk4ChildrenInTheReadersOrder) {
  auto app = startApp("gtk4-widget-factory");
  ASSERT_TRUE(app);
  auto ours = walk(*ax_, ax_->applicationElement(app->pid()));
  auto theirs = independentView(app->pid());
  ASSERT_FALSE(theirs.empty()) << "pyatspi saw nothing";
  EXPECT_GT(expectChildrenInTheReadersOrder(ours, theirs), 40);
}

TEST_F(AtspiDesktopTest, Gtk4FramesAreOnTheScreenInsideTheWindow) {
  auto app = startApp("gtk4-widget-factory");
  ASSERT_TRUE(app);
  Element root = ax_->applicationElement(app->pid());
  Value windows;
  ASSERT_EQ(ax_->copyAttribute(root, "AXWindows", &windows), AXStatus::Success);
  ASSERT_FALSE(windows.asArray()->empty());
  Element window = *windows.asArray()->front().asElement();
  // The window's frame as the window manager placed it.
  std::optional<platform::Rect> xframe;
  for (const auto& w :
       platform_->windowServer->windowList(true).value_or(std::vector<platform::WindowInfo>{})) {
    // The width test leaves out small windows of the same process. If several windows qualify, the
    // last one listed is used.
    if (w.ownerPid == app->pid() && w.bounds && w.bounds->width() > 200) xframe = w.bounds;
  }
  ASSERT_TRUE(xframe);
  auto seen = walk(*ax_, window, 400);
  int inside = 0;
  for (const auto& s : seen) {
    if (!s.position || !s.size || s.size->width < 2 || s.size->height < 2) continue;
    // The frame is widened by one point on every side: with x 100 and width 400, the allowed range
    // starts at 99 and is 402 wide, ending at 501.
    platform::Rect r{*s.position, *s.size};
    // A point of slack for the window manager's rounding.
    platform::Rect slack{{xframe->minX() - 1, xframe->minY() - 1}, {xframe->width() + 2, xframe->height() + 2}};
    EXPECT_TRUE(slack.contains(r)) << s.role << " " << s.title << " at " << r.origin.x << "," << r.origin.y;
    ++inside;
  }
  EXPECT_GT(inside, 20);
  // GTK 4 sets SENSITIVE without ENABLED: its live buttons are enabled.
  Element close = firstWithTitle(seen, "AXButton", "Close");
  ASSERT_FALSE(close.isNull());
  Value enabled;
  ASSERT_EQ(ax_->copyAttribute(close, "AXEnabled", &enabled), AXStatus::Success);
  EXPECT_EQ(enabled, Value(true));
}

TEST_F(AtspiDesktopTest, PressToggleHitTestAndIdentity) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  auto seen = walk(*ax_, ax_->applicationElement(app->pid()));
  Element toggle = firstWithTitle(seen, "AXCheckBox", "togglebutton");
  ASSERT_FALSE(toggle.isNull());

  // Identity: the same object read twice is equal, with the same hash.
  auto again = walk(*ax_, ax_->applicationElement(app->pid()));
  Element toggle2 = firstWithTitle(again, "AXCheckBox", "togglebutton");
  EXPECT_TRUE(toggle == toggle2);
  EXPECT_EQ(toggle.hash(), toggle2.hash());
  EXPECT_FALSE(toggle == firstWithTitle(again, "AXButton", "Close"));

  std::vector<std::string> actions;
  ASSERT_EQ(ax_->actionNames(toggle, &actions), AXStatus::Success);
  EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});
  Value before;
  ASSERT_EQ(ax_->copyAttribute(toggle, "AXValue", &before), AXStatus::Success);
  ASSERT_EQ(ax_->performAction(toggle, "AXPress"), AXStatus::Success);
  // Polls for a value different from the one read before the press, so the test does not depend on
  // the button's initial state.
  EXPECT_TRUE(eventually([&] {
    Value now;
    return ax_->copyAttribute(toggle, "AXValue", &now) == AXStatus::Success && now.integer() != before.integer();
  }));
  EXPECT_EQ(ax_->performAction(toggle, "AXNoSuchAction"), AXStatus::ActionUnsupported);

  // The element under a point is the deepest one there.
  Value pos, size;
  ASSERT_EQ(ax_->copyAttribute(toggle, "AXPosition", &pos), AXStatus::Success);
  ASSERT_EQ(ax_->copyAttribute(toggle, "AXSize", &size), AXStatus::Success);
  Element hit;
  // Aims at the centre: a toggle at x 100 with width 80 is probed at 140.
  float x = static_cast<float>(pos.asPoint()->x + size.asSize()->width / 2);
  float y = static_cast<float>(pos.asPoint()->y + size.asSize()->height / 2);
  // Asked of the system-wide element, so the answer must find the right application as well as the
  // right element in it.
  ASSERT_EQ(ax_->elementAtPosition(ax_->systemWideElement(), x, y, &hit), AXStatus::Success);
  EXPECT_TRUE(hit == toggle) << pathOf(hit) << " vs " << pathOf(toggle);

  platform::Pid pid = 0;
  ASSERT_EQ(ax_->pidOf(toggle, &pid), AXStatus::Success);
  EXPECT_EQ(pid, app->pid());
}

// Facts read in bulk serve one walk: what another client changed between
// two walks shows in the second, however soon it follows.
TEST_F(AtspiDesktopTest, ASecondWalkSeesWhatChangedSinceTheFirst) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  // Each call walks the tree anew and returns nothing if the button is not found, which keeps a
  // missing button distinct from a value of 0.
  auto toggleValue = [&]() -> std::optional<int64_t> {
    for (const auto& s : walk(*ax_, ax_->applicationElement(app->pid()))) {
      if (s.role == "AXCheckBox" && s.title == "togglebutton") return s.value.integer();
    }
    return std::nullopt;
  };
  auto before = toggleValue();
  ASSERT_TRUE(before);
  // Pressed from a separate process, so the service under test does not learn of the change
  // through a call of its own.
  auto pressed = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_press.py " +
                               std::to_string(app->pid()) + " 'toggle button' togglebutton 2>/dev/null");
  ASSERT_TRUE(pressed && pressed->find("pressed") != std::string::npos);
  // Read once, without polling: a retry would hide a second walk that still served the first
  // walk's facts.
  auto after = toggleValue();
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
}

TEST_F(AtspiDesktopTest, WritesTextAndMovesRanges) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  auto seen = walk(*ax_, ax_->applicationElement(app->pid()));
  Element field;
  Element spin;
  for (const auto& s : seen) {
    bool settable = false;
    // The cheap checks come first, so settability is asked only for a text field that holds
    // exactly "entry", and no longer once a field has been found.
    if (field.isNull() && s.role == "AXTextField" && s.value == Value("entry") &&
        ax_->isAttributeSettable(s.element, "AXValue", &settable) == AXStatus::Success && settable) {
      field = s.element;
    }
    if (spin.isNull() && s.role == "AXIncrementor" &&
        ax_->isAttributeSettable(s.element, "AXValue", &settable) == AXStatus::Success && settable) {
      spin = s.element;
    }
  }
  ASSERT_FALSE(field.isNull());
  ASSERT_EQ(ax_->setAttribute(field, "AXValue", Value("typed by the test")), AXStatus::Success);
  Value text;
  // Read back at once, so the written text must already be visible when the write has reported
  // success.
  ASSERT_EQ(ax_->copyAttribute(field, "AXValue", &text), AXStatus::Success);
  EXPECT_EQ(text, Value("typed by the test"));

  ASSERT_FALSE(spin.isNull());
  Value v0;
  ASSERT_EQ(ax_->copyAttribute(spin, "AXValue", &v0), AXStatus::Success);
  ASSERT_EQ(ax_->performAction(spin, "AXIncrement"), AXStatus::Success);
  Value v1;
  ASSERT_EQ(ax_->copyAttribute(spin, "AXValue", &v1), AXStatus::Success);
  // Strictly greater, so the chosen spin button must not already stand at its maximum.
  EXPECT_GT(*v1.number(), *v0.number());
}

TEST_F(AtspiDesktopTest, StoppedApplicationCostsOneSlicePerCall) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  Element root = ax_->applicationElement(app->pid());
  auto seen = walk(*ax_, root, 40);
  ASSERT_GE(seen.size(), 40u);
  // The last record of a 40-element walk, and so among the deepest ones read. The short timeout
  // set next bounds how long its calls may wait.
  Element e = seen.back().element;
  ASSERT_EQ(ax_->setMessagingTimeout(e, 0.2f), AXStatus::Success);
  // Facts read ahead by the walk may serve a first read; a repeated read
  // asks the application, or, where events keep facts, a round trip shows
  // it still answers (one made moments ago stands for a few milliseconds).
  std::vector<Value> first;
  std::vector<std::string> firstActions;
  // Both warm-up statuses are ignored: these calls only use up facts read ahead, so that the
  // checked reads below have to reach the application.
  ax_->copyAttributes(e, kNames, &first);
  ax_->actionNames(e, &firstActions);
  ASSERT_EQ(kill(app->pid(), SIGSTOP), 0);
  pauseSeconds(0.1);
  double start = monotonicSeconds();
  std::vector<Value> values;
  // From here until SIGCONT only non-aborting expectations are used; a fatal assertion would
  // return and leave the application stopped.
  EXPECT_EQ(ax_->copyAttributes(e, kNames, &values), AXStatus::CannotComplete);
  Value v;
  EXPECT_EQ(ax_->copyAttribute(e, "AXTitle", &v), AXStatus::CannotComplete);
  std::vector<std::string> actions;
  EXPECT_EQ(ax_->actionNames(e, &actions), AXStatus::CannotComplete);
  double took = monotonicSeconds() - start;
  kill(app->pid(), SIGCONT);
  // A guard against a hang, far above three slices; not a timing measurement.
  EXPECT_LT(took, 5.0);
  // Answers again once the application runs.
  EXPECT_TRUE(eventually([&] { return ax_->copyAttribute(e, "AXRole", &v) == AXStatus::Success; }));
}

TEST_F(AtspiDesktopTest, QuitApplicationAnswersInvalidElement) {
  auto app = startApp("gtk3-widget-factory");
  ASSERT_TRUE(app);
  auto seen = walk(*ax_, ax_->applicationElement(app->pid()), 80);
  ASSERT_GE(seen.size(), 80u);
  kill(app->pid(), SIGKILL);
  // The kill takes effect asynchronously, so one element is polled until it reads as invalid.
  // After that every walked element must give the same status at the first try.
  EXPECT_TRUE(eventually([&] {
    Value v;
    return ax_->copyAttribute(seen.back().element, "AXRole", &v) == AXStatus::InvalidUIElement;
  }));
  std::vector<Value> values;
  for (const auto& s : seen) {
    AXStatus st = ax_->copyAttributes(s.element, kNames, &values);
    EXPECT_EQ(st, AXStatus::InvalidUIElement) << s.path;
  }
  EXPECT_EQ(ax_->performAction(seen.back().element, "AXPress"), AXStatus::InvalidUIElement);
}

TEST_F(AtspiDesktopTest, WithoutASessionBusEverythingFailsFast) {
  std::string saved = getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  // The bus object is shared by the whole process, so its existing connection has to be dropped;
  // otherwise removing the address would change nothing.
  linuxdesk::AtspiBus::instance().disconnect();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Nor does the root window name the bus (atspi_bus_discovery_test.cpp finds it there).
  linuxdesk::setBusAddressHook([] { return std::optional<std::string>(); });
  {
    // A new service, confined to this block so that it is gone before the address is restored.
    // Only non-aborting expectations follow, so the restoring steps are always reached.
    auto ax = linuxdesk::makeAtspiAccessibility();
    double start = monotonicSeconds();
    EXPECT_FALSE(ax->isProcessTrusted());
    EXPECT_FALSE(ax->requestTrust());
    Element app = ax->applicationElement(getpid());
    Value v;
    EXPECT_NE(ax->copyAttribute(app, "AXRole", &v), AXStatus::Success);
    EXPECT_NE(ax->copyAttribute(ax->systemWideElement(), "AXFocusedApplication", &v), AXStatus::Success);
    Element hit;
    EXPECT_NE(ax->elementAtPosition(ax->systemWideElement(), 10, 10, &hit), AXStatus::Success);
    EXPECT_LT(monotonicSeconds() - start, 2.0);  // a hang guard
  }
  linuxdesk::setBusAddressHook(nullptr);
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  // Disconnects again after the hook and the address are back, so the next use starts from the
  // restored settings. The fixture's own service then proves that the bus is reachable.
  linuxdesk::AtspiBus::instance().disconnect();
  EXPECT_TRUE(ax_->isProcessTrusted());
}

TEST_F(AtspiDesktopTest, TrustIsTheEnabledFlagOfTheAccessibilityBus) {
  // Sets the flag through an external command, apart from the service under test. Output is
  // discarded, so the assertion on the result checks that the command yielded a result, not what
  // it printed.
  auto setEnabled = [](bool on) {
    return commandOutput(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                                     "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
                                     "string:IsEnabled variant:boolean:") +
                         (on ? "true" : "false") + " >/dev/null");
  };
  // Switched off first, so that requestTrust() has something to change; the last check reads the
  // flag again instead of relying on its return value.
  ASSERT_TRUE(setEnabled(false));
  EXPECT_FALSE(ax_->isProcessTrusted());
  EXPECT_TRUE(ax_->requestTrust());
  EXPECT_TRUE(ax_->isProcessTrusted());
}

}  // namespace
}  // namespace tamsel::desktoptest
