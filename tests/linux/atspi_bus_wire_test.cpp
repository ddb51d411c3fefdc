// The accessibility bus connection against a fake application on a private
// daemon: signals reaching the handler, and calls sent in batches.
#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi_bus.h"
#include "tests/linux/support/fake_toolkit_bus.h"

namespace tamsel::linuxdesk {
namespace {

// Every test talks to the one AtspiBus instance, which the fixture connects to a private daemon
// with a single fake application. A test adds a match rule, sets a handler and lets the fake emit
// a signal; the handler runs only while the test pumps the bus. This bound on blocking calls is
// generous, so a slow machine does not turn into a failure.
constexpr int kCallMs = 20000;

// Points the bus at a fresh fake application for one test.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = testing::FakeToolkitBus::start("gtk", "3.24", {"org.a11y.atspi.Accessible.GetIndexInParent"});
    if (!fake_) GTEST_SKIP() << "dbus-daemon cannot run here";
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    setenv("DBUS_SESSION_BUS_ADDRESS", fake_->address().c_str(), 1);
    // The instance outlives each test, so an older connection has to go before the new address can
    // take effect.
    bus().disconnect();
    ASSERT_TRUE(bus().ensureConnected());
    Call children(kRegistryBus, kRootPath, kIfaceAccessible, "GetChildren");
    auto apps = replyObjectRefs(bus().call(std::move(children), kCallMs));
    // Exactly one application must be registered, since its bus name becomes the target of the
    // calls and the expected sender of the signals.
    ASSERT_TRUE(apps && apps->size() == 1u);
    app_ = apps->front().bus;
  }
  void TearDown() override {
    // The handlers capture locals of the test body by reference, and those are gone by now.
    bus().setSignalHandler(nullptr);
    bus().disconnect();
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  static AtspiBus& bus() { return AtspiBus::instance(); }
  Call role(const std::string& path) const { return Call(app_, path, kIfaceAccessible, "GetRole"); }
  // Pumps until `done` holds or a generous while passes.
  static bool pumpUntil(const std::function<bool()>& done) {
    // At 5 ms a round this waits about ten seconds at most; the condition is checked once more at
    // the end, after the last pump.
    for (int i = 0; i < 2000 && !done(); ++i) {
      bus().pump();
      usleep(5000);
    }
    return done();
  }

  std::unique_ptr<testing::FakeToolkitBus> fake_;
  std::optional<std::string> saved_;
  std::string app_;
};

struct Seen {
  std::string path, member, sender;
};

TEST_F(WireTest, SignalsReachTheHandlerOnlyWhileOneIsSet) {
  std::vector<Seen> seen;
  ASSERT_TRUE(bus().addMatch("type='signal',interface='org.a11y.atspi.Event.Object'"));
  bus().setSignalHandler([&](DBusMessage* m) {
    // Other signals can arrive on the connection too, and one of them would take the place of
    // seen[0].
    if (!dbus_message_has_interface(m, "org.a11y.atspi.Event.Object")) return;
    seen.push_back({dbus_message_get_path(m), dbus_message_get_member(m), dbus_message_get_sender(m)});
  });
  fake_->emitSignal("/obj/2", "org.a11y.atspi.Event.Object", "StateChanged");
  ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].path, "/obj/2");
  EXPECT_EQ(seen[0].member, "StateChanged");
  EXPECT_EQ(seen[0].sender, app_);

  // Without a handler they are dropped, and none is kept for a later one.
  bus().setSignalHandler(nullptr);
  fake_->emitSignal("/obj/3", "org.a11y.atspi.Event.Object", "BoundsChanged");
  // Gives the signal time to arrive, so that the pumping below really meets it while no handler is
  // set.
  usleep(200 * 1000);
  for (int i = 0; i < 20; ++i) bus().pump();
  bus().setSignalHandler([&](DBusMessage* m) { seen.push_back({dbus_message_get_path(m), "", ""}); });
  fake_->emitSignal("/obj/1", "org.a11y.atspi.Event.Object", "ChildrenChanged");
  ASSERT_TRUE(pumpUntil([&] { return seen.size() > 1; }));
  // Had the signal from /obj/3 been kept, it would stand here instead.
  EXPECT_EQ(seen[1].path, "/obj/1");
}

TEST_F(WireTest, AHandlerMayCallTheBus) {
  ASSERT_TRUE(bus().addMatch("type='signal',interface='org.a11y.atspi.Event.Object'"));
  std::optional<uint32_t> roleRead;
  bus().setSignalHandler([&](DBusMessage* m) {
    // As a cache refreshing what changed would: a read from inside the handler.
    if (dbus_message_has_interface(m, "org.a11y.atspi.Event.Object")) {
      // The reply has to be read while a signal is still being delivered, so the bus must cope
      // with being entered again from its own handler.
      roleRead = replyU32(bus().call(role(dbus_message_get_path(m)), kCallMs));
    }
  });
  fake_->emitSignal("/obj/2", "org.a11y.atspi.Event.Object", "StateChanged");
  ASSERT_TRUE(pumpUntil([&] { return roleRead.has_value(); }));
  EXPECT_EQ(*roleRead, static_cast<uint32_t>(ATSPI_ROLE_PUSH_BUTTON));
}

TEST_F(WireTest, RulesTheDaemonRefusesAreRefused) {
  for (const char* rule : {"type='bogus'", "interface='no spaces allowed'", "path=\xff"}) {
    EXPECT_FALSE(bus().addMatch(rule)) << rule;
  }
  // A refusal leaves the connection usable for a good rule.
  EXPECT_TRUE(bus().addMatch("type='signal'"));
}

}  // namespace
}  // namespace tamsel::linuxdesk
