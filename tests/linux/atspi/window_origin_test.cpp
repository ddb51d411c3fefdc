// GTK 4 places objects in window coordinates: their screen frames add the
// X window's place, which a walk asks of the X server once, not per element,
// and which is asked again once the window may have moved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "tests/linux/support/fake_toolkit_bus.h"

namespace tamsel::linuxdesk {
namespace {

using platform::AXStatus;
using platform::Element;
using platform::Point;
using platform::Value;

class WindowOriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setWindowOriginHook([this](platform::Pid, const std::string& title, int width, int height) {
      ++lookups_;
      lastTitle_ = title;
      lastSize_ = {width, height};
      return std::optional<Point>(origin_);
    });
  }
  void TearDown() override {
    setWindowOriginHook(nullptr);
    AtspiBus::instance().disconnect();
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  bool use(const testing::FakeToolkitBus& bus) {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    AtspiBus::instance().disconnect();
    return AtspiBus::instance().ensureConnected();
  }

  // Every element under the application with its screen position, as a walk reads them.
  std::vector<std::pair<std::string, std::optional<Point>>> positions(platform::Accessibility& ax,
                                                                     const Element& app) {
    const std::string names[] = {"AXTitle", "AXPosition", "AXChildren"};
    std::vector<std::pair<std::string, std::optional<Point>>> out;
    std::vector<Element> queue{app};
    for (size_t i = 0; i < queue.size() && i < 20; ++i) {
      std::vector<Value> values;
      if (ax.copyAttributes(queue[i], names, &values) != AXStatus::Success) continue;
      const std::string* title = values[0].asString();
      const Point* p = values[1].asPoint();
      if (i > 0) out.emplace_back(title ? *title : "", p ? std::optional<Point>(*p) : std::nullopt);
      if (const auto* kids = values[2].asArray()) {
        for (const auto& k : *kids) {
          if (const Element* e = k.asElement()) queue.push_back(*e);
        }
      }
    }
    return out;
  }

  Point origin_{500, 400};
  int lookups_ = 0;
  std::string lastTitle_;
  std::pair<int, int> lastSize_;
  std::optional<std::string> saved_;
};

TEST_F(WindowOriginTest, AWalkAsksOnceAndAMovedWindowIsSeen) {
  auto bus = testing::FakeToolkitBus::start("gtk", "4.8.3", {});
  if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
  ASSERT_TRUE(use(*bus));
  auto ax = makeAtspiAccessibility();
  const Element app = ax->applicationElement(getpid());

  // The window answers (10, 20) in its own coordinates, the button (30, 60).
  using Seen = std::vector<std::pair<std::string, std::optional<Point>>>;
  const Seen first{{"Main window", Point{500, 400}}, {"OK", Point{520, 440}}, {"Lost", std::nullopt}};
  EXPECT_EQ(positions(*ax, app), first);
  EXPECT_EQ(lookups_, 1) << "one walk, one question to the X server";
  EXPECT_EQ(lastTitle_, "Main window");
  EXPECT_EQ(lastSize_, (std::pair<int, int>{300, 200}));

  // The user drags the window away; a later walk puts its elements there.
  origin_ = Point{700, 100};
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const Seen moved{{"Main window", Point{700, 100}}, {"OK", Point{720, 140}}, {"Lost", std::nullopt}};
  EXPECT_EQ(positions(*ax, app), moved);
  EXPECT_TRUE(bus->alive());
}

}  // namespace
}  // namespace tamsel::linuxdesk
