// Which calls each toolkit is read with, and a fake application on a
// private bus that drops its connection on GetAll, as Qt's bridge crashes.
#include "platform/linux/atspi/call_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <tuple>

#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/atspi/element.h"
#include "tests/linux/support/fake_toolkit_bus.h"

namespace tamsel::linuxdesk {
namespace {

using platform::AXStatus;
using platform::Element;
using platform::Value;

TEST(CallPlan, EachToolkitGetsOnlyWhatItWasShownToAnswer) {
  struct Case {
    const char* toolkit;
    const char* version;
    const char* row;
    bool getAll, valueGetAll, cache, ownSocket, actionsAtOnce;
  };
  const Case cases[] = {
      {"GTK", "3.24.38", "gtk3", true, true, true, true, true},
      {"gtk", "4.8.3", "gtk4", true, true, true, false, true},
      // A GTK that is neither 3 nor 4 is not proven.
      {"gtk", "5.0", "unknown", false, false, false, false, false},
      {"gtk", "", "unknown", false, false, false, false, false},
      {"Qt", "5.15.8", "qt", false, false, false, false, false},
      // GetAll of Value aborts it; its GetActions names every action empty.
      {"Chromium", "1.0", "chromium", true, false, false, true, false},
      // Its GetActions names actions wrong (";;"); no object of its page had a Value.
      {"Gecko", "153.9.0", "gecko", true, false, false, true, false},
      {"", "", "unknown", false, false, false, false, false},
      {"SomeNewKit", "1", "unknown", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toolkit) + " " + c.version);
    CallPlan p = callPlanFor(c.toolkit, c.version);
    EXPECT_STREQ(p.toolkit, c.row);
    EXPECT_EQ(p.accessibleGetAll, c.getAll);
    EXPECT_EQ(p.valueGetAll, c.valueGetAll);
    EXPECT_EQ(p.objectCache, c.cache);
    EXPECT_EQ(p.ownSocket, c.ownSocket);
    EXPECT_EQ(p.actionsAtOnce, c.actionsAtOnce);
  }
  EXPECT_TRUE(callPlanFor("Chromium", "1.0").browser);
  EXPECT_TRUE(callPlanFor("Gecko", "115").browser);
  EXPECT_EQ(callPlanFor("Gecko", "153").optionChoice, CallPlan::OptionChoice::bySelection);
  EXPECT_EQ(callPlanFor("Chromium", "1.0").optionChoice, CallPlan::OptionChoice::byAction);
  EXPECT_EQ(callPlanFor("gtk", "3.24").optionChoice, CallPlan::OptionChoice::none);
  EXPECT_TRUE(callPlanFor("Gecko", "153").editableTextInert);
  EXPECT_FALSE(callPlanFor("Chromium", "1.0").editableTextInert);
  EXPECT_FALSE(callPlanFor("SomeNewKit", "1").focusFollowsLater);
  EXPECT_TRUE(callPlanFor("gtk", "3.24").listsPopovers);
  EXPECT_FALSE(callPlanFor("gtk", "4.8").listsPopovers);
  EXPECT_TRUE(callPlanFor("gtk", "4.8").windowRelativeFrames);
  // Only GTK 4 has its texts read up to their count: the others honour the end -1.
  EXPECT_TRUE(callPlanFor("gtk", "4.8").textEndByCount);
  // GTK 4 offers no Collection: its focus is searched for.
  EXPECT_TRUE(callPlanFor("gtk", "4.8").focusSearched);
  EXPECT_FALSE(callPlanFor("gtk", "3.24").focusSearched);
  for (const char* kit : {"gtk", "Qt", "Chromium", "Gecko", "NoSuchKit"})
    EXPECT_FALSE(callPlanFor(kit, std::string(kit) == "gtk" ? "3.24" : "5.15.8").textEndByCount) << kit;
  EXPECT_TRUE(callPlanFor("Qt", "5.15.8").comboListUnseen);
  EXPECT_FALSE(callPlanFor("gtk", "3.24").comboListUnseen);
  // Only the Qt release whose every object was seen answering empty attributes skips them.
  EXPECT_TRUE(callPlanFor("Qt", "5.15.8").attributesAlwaysEmpty);
  EXPECT_TRUE(callPlanFor("Qt", "5.15.8").keyBindingsOfMenusOnly);
  // What Qt 5.15 leaves unannounced is known, but its events keep nothing:
  // listening to them loses a menu opened by keys.
  for (const auto& [kit, version, kept, unannounced] :
       {std::tuple{"Qt", "5.15.8", false, true}, std::tuple{"Qt", "5.12.8", false, false},
        std::tuple{"gtk", "3.24", true, false}, std::tuple{"Chromium", "1.0", true, false},
        std::tuple{"NoSuchKit", "1", false, false}}) {
    const CallPlan p = callPlanFor(kit, version);
    EXPECT_EQ(p.eventsKeepFacts, kept) << kit << " " << version;
    EXPECT_EQ(p.boundsUnannounced, unannounced) << kit << " " << version;
    EXPECT_EQ(p.childrenUnannounced, unannounced) << kit << " " << version;
  }
  EXPECT_TRUE(callPlanFor("gtk", "3.24").menuBarSearched);
  EXPECT_FALSE(callPlanFor("gtk", "4.8").menuBarSearched);
  EXPECT_FALSE(callPlanFor("Chromium", "1.0").menuBarSearched);
  // Browsers' key bindings are read on menus only, their actions never with GetActions.
  for (const char* kit : {"Chromium", "Gecko"}) {
    EXPECT_TRUE(callPlanFor(kit, "1.0").menuKeyBindingsOnly) << kit;
    EXPECT_FALSE(callPlanFor(kit, "1.0").keyBindingsOfMenusOnly) << kit;
  }
  // The reference read keeps what a row reads and drops how it bundles.
  for (const char* kit : {"gtk", "Qt", "Chromium", "Gecko"}) {
    const CallPlan row = callPlanFor(kit, std::string(kit) == "gtk" ? "3.24" : "5.15.8");
    const CallPlan p = withSingleCallsOnly(row);
    SCOPED_TRACE(kit);
    EXPECT_FALSE(p.accessibleGetAll || p.valueGetAll || p.objectCache || p.actionsAtOnce || p.ownSocket);
    EXPECT_FALSE(p.attributesAlwaysEmpty || p.keyBindingsOfMenusOnly || p.menuKeyBindingsOnly);
    EXPECT_EQ(p.browser, row.browser);
    EXPECT_EQ(p.readAhead, row.readAhead);
    EXPECT_EQ(p.optionChoice, row.optionChoice);
  }
  for (const char* version : {"5.12.8", "6.4.2", ""}) {
    SCOPED_TRACE(version);
    CallPlan p = callPlanFor("Qt", version);
    EXPECT_STREQ(p.toolkit, "qt");
    EXPECT_FALSE(p.attributesAlwaysEmpty);
    EXPECT_FALSE(p.keyBindingsOfMenusOnly);
    EXPECT_TRUE(p.comboListUnseen);
    EXPECT_TRUE(p.menuBarSearched);
  }
}

// Points the backend at the fake bus for one test.
class FakeBusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AtspiBus::instance().disconnect();
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  bool use(const testing::FakeToolkitBus& bus) {
    // The first use keeps the address the test started with.
    if (!recorded_) {
      recorded_ = true;
      if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    AtspiBus::instance().disconnect();
    return AtspiBus::instance().ensureConnected();
  }
  std::optional<std::string> saved_;
  bool recorded_ = false;
};

constexpr char kGetAll[] = "org.freedesktop.DBus.Properties.GetAll";
constexpr char kGetActions[] = "org.a11y.atspi.Action.GetActions";

// A toolkit and the bulk calls its bridge is known (or, unknown, assumed) to die on.
struct Choking {
  const char* toolkit;
  std::set<std::string> fatal;
};
void PrintTo(const Choking& c, std::ostream* os) { *os << c.toolkit; }

class UnprovenToolkit : public FakeBusTest, public ::testing::WithParamInterface<Choking> {};

struct Read {
  Element element;
  std::string role, title;
  std::optional<platform::Point> position;
};

// Breadth first, as the core walks.
std::vector<Read> walk(platform::Accessibility& ax, const Element& root) {
  const std::string names[] = {"AXRole", "AXTitle", "AXPosition", "AXChildren"};
  std::vector<Read> out;
  std::deque<Element> queue{root};
  while (!queue.empty() && out.size() < 20) {
    Element e = queue.front();
    queue.pop_front();
    std::vector<Value> values;
    if (ax.copyAttributes(e, names, &values) != AXStatus::Success) continue;
    Read r;
    r.element = e;
    if (auto* s = values[0].asString()) r.role = *s;
    if (auto* s = values[1].asString()) r.title = *s;
    if (auto* p = values[2].asPoint()) r.position = *p;
    out.push_back(r);
    if (auto* kids = values[3].asArray()) {
      for (const auto& k : *kids) {
        if (auto* ke = k.asElement()) queue.push_back(*ke);
      }
    }
  }
  return out;
}

TEST_P(UnprovenToolkit, IsSentNoCallItMayDieOn) {
  auto bus = testing::FakeToolkitBus::start(GetParam().toolkit, "5.15.8", GetParam().fatal);
  if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
  ASSERT_TRUE(use(*bus));
  auto ax = makeAtspiAccessibility();
  Element app = ax->applicationElement(getpid());
  auto seen = walk(*ax, app);

  std::vector<std::string> actions;
  if (seen.size() == 4) ax->actionNames(seen[2].element, &actions);
  EXPECT_TRUE(bus->alive());
  for (const auto& call : GetParam().fatal) EXPECT_FALSE(bus->received(call)) << call;
  EXPECT_FALSE(bus->received("org.a11y.atspi.Cache.GetItems"));
  EXPECT_FALSE(bus->received("org.a11y.atspi.Application.GetApplicationBusAddress"));
  // Single Gets and methods read the whole tree all the same.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].role, "AXWindow");
  EXPECT_EQ(seen[1].title, "Main window");
  EXPECT_EQ(seen[2].role, "AXButton");
  EXPECT_EQ(seen[2].title, "OK");
  EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});
  EXPECT_EQ(seen[2].position, (platform::Point{30, 60}));
  EXPECT_EQ(seen[3].title, "Lost");
  EXPECT_FALSE(seen[3].position) << "a frame at INT_MIN is unknown";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, UnprovenToolkit,
                         ::testing::Values(Choking{"Qt", {kGetAll}}, Choking{"NoSuchKit", {kGetAll, kGetActions}}),
                         [](const auto& info) { return std::string(info.param.toolkit); });

// Qt 5.15 is read without the calls that always answer nothing there, and a
// button's actions in one call; other Qt releases keep the conservative reads.
// Either way the button's action reads the same.
TEST_F(FakeBusTest, QtIsSpareOnlyWhereItsAnswersWereSeenEmpty) {
  struct Case {
    const char* version;
    bool spare;
  };
  for (const Case& c : {Case{"5.15.8", true}, Case{"5.12.8", false}, Case{"6.4.2", false}}) {
    SCOPED_TRACE(c.version);
    auto bus = testing::FakeToolkitBus::start("Qt", c.version, {kGetAll});
    if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
    ASSERT_TRUE(use(*bus));
    auto ax = makeAtspiAccessibility();
    auto seen = walk(*ax, ax->applicationElement(getpid()));
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(seen[2].role, "AXButton");
    std::vector<std::string> actions;
    EXPECT_EQ(ax->actionNames(seen[2].element, &actions), AXStatus::Success);
    EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});
    EXPECT_EQ(seen[1].title, "Main window");
    EXPECT_EQ(bus->received("org.a11y.atspi.Accessible.GetAttributes"), !c.spare);
    // A button's actions come whole, its shortcut unread; a menu item's would be read one by one.
    EXPECT_EQ(bus->received(kGetActions), c.spare);
    EXPECT_EQ(bus->received("org.a11y.atspi.Action.GetName"), !c.spare);
    EXPECT_EQ(bus->received("org.a11y.atspi.Action.GetKeyBinding"), !c.spare);
    EXPECT_TRUE(bus->alive());
    AtspiBus::instance().disconnect();
  }
}

// Actions asked with an object's role, before it is known, go out one by
// one; once the role shows a button, its names are read without key bindings.
TEST_F(FakeBusTest, QtActionsAskedBeforeTheRoleIsKnownComeByNameAlone) {
  auto bus = testing::FakeToolkitBus::start("Qt", "5.15.8", {kGetAll});
  if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
  ASSERT_TRUE(use(*bus));
  auto walker = makeAtspiAccessibility();
  auto seen = walk(*walker, walker->applicationElement(getpid()));
  ASSERT_EQ(seen.size(), 4u);
  // A fresh reader holds nothing of the button.
  auto ax = makeAtspiAccessibility();
  // A button's binding is no menu shortcut.
  EXPECT_EQ(ax->copyAttribute(seen[2].element, "AXMenuItemCmdChar", nullptr), AXStatus::NoValue);
  std::vector<std::string> actions;
  EXPECT_EQ(ax->actionNames(seen[2].element, &actions), AXStatus::Success);
  EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});
  EXPECT_TRUE(bus->received("org.a11y.atspi.Action.GetName"));
  EXPECT_FALSE(bus->received("org.a11y.atspi.Action.GetKeyBinding"));
  EXPECT_TRUE(bus->alive());
}

std::string pathOf(const Value& v) {
  const Element* e = v.asElement();
  auto* a = e ? e->as<AtspiElement>() : nullptr;
  return a ? a->object().path : "";
}

// A walk reads no object's parent where it would cost a call of its own; the
// parent is read when asked, as the object names it (not the one listing it).
TEST_F(FakeBusTest, ParentsAreReadWhenAskedAsEachObjectNamesThem) {
  struct Case {
    const char* toolkit;
    const char* version;
    bool singleGets;  ///< the parent is a Get of its own, not part of a GetAll
  };
  for (const Case& c :
       {Case{"Qt", "5.15.8", true}, Case{"Qt", "5.12.8", true}, Case{"gtk", "3.24.38", false}}) {
    SCOPED_TRACE(std::string(c.toolkit) + " " + c.version);
    auto bus = testing::FakeToolkitBus::start(
        c.toolkit, c.version, c.singleGets ? std::set<std::string>{kGetAll} : std::set<std::string>{});
    if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
    ASSERT_TRUE(use(*bus));
    auto ax = makeAtspiAccessibility();
    auto seen = walk(*ax, ax->applicationElement(getpid()));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(bus->received("Get Parent /obj/2"));
    EXPECT_FALSE(bus->received("Get Parent /obj/3"));
    Value parent;
    EXPECT_EQ(ax->copyAttribute(seen[3].element, "AXParent", &parent), AXStatus::Success);
    EXPECT_EQ(pathOf(parent), "/obj/4");
    EXPECT_EQ(ax->copyAttribute(seen[2].element, "AXParent", &parent), AXStatus::Success);
    EXPECT_EQ(pathOf(parent), "/obj/1");
    EXPECT_EQ(ax->copyAttribute(seen[1].element, "AXParent", &parent), AXStatus::Success);
    EXPECT_EQ(pathOf(parent), "/org/a11y/atspi/accessible/root");
    EXPECT_EQ(bus->received("Get Parent /obj/3"), c.singleGets);
    EXPECT_TRUE(bus->alive());
    AtspiBus::instance().disconnect();
  }
}

// Browsers answer GetAll of Accessible; their GetActions names actions
// wrong (Firefox) or empty (Chromium), so a button's actions are its count
// and names, and only a menu item's key bindings are read. Roles and
// interfaces come from Collection matches, a GetRole and GetInterfaces only
// for what they do not list (the root).
TEST_F(FakeBusTest, BrowsersAreReadWithGetAllAndTheirActionsByName) {
  for (const char* toolkit : {"Chromium", "Gecko"}) {
    SCOPED_TRACE(toolkit);
    auto bus = testing::FakeToolkitBus::start(toolkit, "1.0", {kGetActions});
    if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
    ASSERT_TRUE(use(*bus));
    auto ax = makeAtspiAccessibility();
    auto seen = walk(*ax, ax->applicationElement(getpid()));
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(seen[2].role, "AXButton");
    EXPECT_EQ(seen[2].title, "OK");
    std::vector<std::string> actions;
    EXPECT_EQ(ax->actionNames(seen[2].element, &actions), AXStatus::Success);
    EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});
    EXPECT_TRUE(bus->received(kGetAll));
    EXPECT_FALSE(bus->received("org.a11y.atspi.Accessible.GetAttributes"));
    EXPECT_TRUE(bus->received("org.a11y.atspi.Action.GetName"));
    EXPECT_FALSE(bus->received("org.a11y.atspi.Action.GetKeyBinding"));
    EXPECT_EQ(seen[1].role, "AXWindow");
    EXPECT_EQ(seen[3].role, "AXStaticText");
    EXPECT_TRUE(bus->received("org.a11y.atspi.Collection.GetMatches"));
    for (const char* path : {"/obj/1", "/obj/2", "/obj/3"}) {
      EXPECT_FALSE(bus->received(std::string("org.a11y.atspi.Accessible.GetRole ") + path)) << path;
      EXPECT_FALSE(bus->received(std::string("org.a11y.atspi.Accessible.GetInterfaces ") + path)) << path;
    }
    EXPECT_TRUE(bus->received("org.a11y.atspi.Accessible.GetRole /org/a11y/atspi/accessible/root"));
    // The button's frame and action were read, so its interfaces came with the listing.
    EXPECT_EQ(seen[2].position, (platform::Point{30, 60}));
    EXPECT_TRUE(bus->alive());
    AtspiBus::instance().disconnect();
  }
}

TEST_F(FakeBusTest, AProvenToolkitIsReadWithGetAll) {
  auto bus = testing::FakeToolkitBus::start("gtk", "3.24.38", {});
  if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
  ASSERT_TRUE(use(*bus));
  auto ax = makeAtspiAccessibility();
  auto seen = walk(*ax, ax->applicationElement(getpid()));
  EXPECT_TRUE(bus->received("org.freedesktop.DBus.Properties.GetAll"));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].title, "OK");
}

}  // namespace
}  // namespace tamsel::linuxdesk
