// The accessibility bus connection against a fake application on a private
// daemon: signals reaching the handler, and calls sent in batches.
#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/batch.h"
#include "tests/linux/support/fake_toolkit_bus.h"

namespace tamsel::linuxdesk {
namespace {

// These tests check that calls can be queued, written together and answered separately, whatever
// happens to the socket, the application or the daemon. send() queues a call and returns a
// PendingCall; waiting on it writes what is queued and finds the reply that belongs to it. Most
// tests send the objects of kScene in a fixed order, so a call's index tells which answer it must
// get. The busStats() counters show how many writes, waits and timeouts that took.
constexpr int kCallMs = 20000;

// Points the bus at a fresh fake application for one test.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The method named here is the one that brings the fake application down; the test of an
    // application dying mid-batch calls it on purpose.
    fake_ = testing::FakeToolkitBus::start("gtk", "3.24", {"org.a11y.atspi.Accessible.GetIndexInParent"});
    if (!fake_) GTEST_SKIP() << "dbus-daemon cannot run here";
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
    setenv("DBUS_SESSION_BUS_ADDRESS", fake_->address().c_str(), 1);
    // Forces the next connection to read the address just set, instead of keeping the one from an
    // earlier test.
    bus().disconnect();
    ASSERT_TRUE(bus().ensureConnected());
    Call children(kRegistryBus, kRootPath, kIfaceAccessible, "GetChildren");
    auto apps = replyObjectRefs(bus().call(std::move(children), kCallMs));
    ASSERT_TRUE(apps && apps->size() == 1u);
    app_ = apps->front().bus;
  }
  void TearDown() override {
    // Goes before the disconnect, so that no handler with references into the finished test body
    // can still run.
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
    for (int i = 0; i < 2000 && !done(); ++i) {
      bus().pump();
      usleep(5000);
    }
    return done();
  }

  std::unique_ptr<testing::FakeToolkitBus> fake_;
  // Empty when the variable was not set before, in which case TearDown removes it rather than
  // setting it to an empty value.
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
  // Long enough for the signal to be waiting when the pumping starts; otherwise the next handler
  // could receive it legitimately and the check would prove nothing.
  usleep(200 * 1000);
  for (int i = 0; i < 20; ++i) bus().pump();
  bus().setSignalHandler([&](DBusMessage* m) { seen.push_back({dbus_message_get_path(m), "", ""}); });
  fake_->emitSignal("/obj/1", "org.a11y.atspi.Event.Object", "ChildrenChanged");
  ASSERT_TRUE(pumpUntil([&] { return seen.size() > 1; }));
  EXPECT_EQ(seen[1].path, "/obj/1");
}

TEST_F(WireTest, AHandlerMayCallTheBus) {
  ASSERT_TRUE(bus().addMatch("type='signal',interface='org.a11y.atspi.Event.Object'"));
  std::optional<uint32_t> roleRead;
  bus().setSignalHandler([&](DBusMessage* m) {
    // As a cache refreshing what changed would: a read from inside the handler.
    if (dbus_message_has_interface(m, "org.a11y.atspi.Event.Object")) {
      // A blocking call nested in signal delivery: its reply must be found although the outer pump
      // has not returned yet.
      roleRead = replyU32(bus().call(role(dbus_message_get_path(m)), kCallMs));
    }
  });
  fake_->emitSignal("/obj/2", "org.a11y.atspi.Event.Object", "StateChanged");
  ASSERT_TRUE(pumpUntil([&] { return roleRead.has_value(); }));
  EXPECT_EQ(*roleRead, static_cast<uint32_t>(ATSPI_ROLE_PUSH_BUTTON));
}

TEST_F(WireTest, AHandlerMayDropTheConnectionsItCameOn) {
  ASSERT_TRUE(bus().addMatch("type='signal',interface='org.a11y.atspi.Event.Object'"));
  bool ran = false;
  bus().setSignalHandler([&](DBusMessage*) {
    ran = true;
    // Drops the connection whose signal is being delivered, so the bus may not rely on it once the
    // handler returns.
    bus().disconnect();
  });
  fake_->emitSignal("/obj/2", "org.a11y.atspi.Event.Object", "StateChanged");
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  // Without this, a signal on the new connection would run the handler and disconnect again. The
  // call below connects anew by itself.
  bus().setSignalHandler(nullptr);
  EXPECT_TRUE(bus().call(Call(kRegistryBus, kRootPath, kIfaceAccessible, "GetChildren"), kCallMs).ok());
}

TEST_F(WireTest, RulesTheDaemonRefusesAreRefused) {
  for (const char* rule : {"type='bogus'", "interface='no spaces allowed'", "path=\xff"}) {
    EXPECT_FALSE(bus().addMatch(rule)) << rule;
  }
  EXPECT_TRUE(bus().addMatch("type='signal'"));
}

// What each object of the fake answers to GetRole.
struct Expected {
  const char* path;
  const char* member;
  std::optional<uint32_t> role;  ///< else the error below
  const char* error;
};
// The five answers all differ, and one is an error in the middle, so a reply handed to a
// neighbouring call shows up at once.
const Expected kScene[] = {
    {kRootPath, "GetRole", ATSPI_ROLE_APPLICATION, nullptr},
    {"/obj/1", "GetRole", ATSPI_ROLE_FRAME, nullptr},
    {"/obj/2", "GetRole", ATSPI_ROLE_PUSH_BUTTON, nullptr},
    {"/obj/none", "GetRole", std::nullopt, DBUS_ERROR_UNKNOWN_OBJECT},
    {"/obj/3", "GetRole", ATSPI_ROLE_LABEL, nullptr},
};

// Either the role or the error name is compared, never both; the index in the message tells which
// call of a long batch went wrong.
void expectAnswer(const Expected& e, const Reply& r, size_t i) {
  if (e.role) {
    EXPECT_EQ(replyU32(r), e.role) << e.path << " #" << i << " " << r.errorName();
  } else {
    EXPECT_EQ(r.errorName(), e.error) << e.path << " #" << i;
  }
}

TEST_F(WireTest, CallsSentTogetherGoOutInOneWriteAndEachGetsItsOwnAnswer) {
  // 40 rounds of the five objects make 200 calls, few enough to stay in the buffer until the first
  // wait.
  constexpr size_t kRounds = 40;
  // The counters are compared as differences, since they may already have counted the fixture's
  // own calls.
  const BusStats before = busStats();
  std::vector<PendingCall> calls;
  for (size_t i = 0; i < kRounds * std::size(kScene); ++i) {
    calls.push_back(
        bus().send(Call(app_, kScene[i % std::size(kScene)].path, kIfaceAccessible, "GetRole"), kCallMs));
  }
  EXPECT_EQ(busStats().writes, before.writes) << "nothing goes out before someone waits";
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
  EXPECT_EQ(busStats().messages - before.messages, static_cast<long long>(calls.size()));
  // The first wait writes the whole queue and the later ones find nothing left to send, so 200
  // messages need no more than two writes.
  EXPECT_LE(busStats().writes - before.writes, 2);
  EXPECT_EQ(busStats().timeouts, before.timeouts);
}

TEST_F(WireTest, ABatchPastTheBoundGoesOutInPiecesAndLosesNothing) {
  // Far more than one buffer's worth: several writes, each of many messages.
  constexpr size_t kCalls = 3000;
  const BusStats before = busStats();
  std::vector<PendingCall> calls;
  for (size_t i = 0; i < kCalls; ++i) {
    calls.push_back(
        bus().send(Call(app_, kScene[i % std::size(kScene)].path, kIfaceAccessible, "GetRole"), kCallMs));
  }
  EXPECT_GT(busStats().writes, before.writes) << "a full buffer goes out before anyone waits";
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
  EXPECT_EQ(busStats().messages - before.messages, static_cast<long long>(kCalls));
  // Each write carries many messages; how many depends on how fast the
  // daemon drains the socket (under load it takes a full buffer in pieces:
  // 301 writes were seen for these 3,000 calls, 10 messages each).
  EXPECT_LT(busStats().writes - before.writes, static_cast<long long>(kCalls / 4));
}

TEST_F(WireTest, ACallWithoutAnswerTimesOutAloneAndTheOthersStillArrive) {
  const BusStats before = busStats();
  std::vector<PendingCall> calls;
  for (const Expected& e : kScene)
    calls.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  // Kept out of the calls vector: the ten calls around it then still match kScene by their index.
  // Its own 300 ms limit must not shorten theirs.
  PendingCall hung = bus().send(Call(app_, "/obj/2", kIfaceAccessible, "Hang"), 300);
  for (const Expected& e : kScene)
    calls.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  // Waited for first though sent in the middle; then one given up on unwaited.
  EXPECT_EQ(hung.wait().errorName(), DBUS_ERROR_NO_REPLY);
  { PendingCall dropped = bus().send(Call(app_, "/obj/1", kIfaceAccessible, "GetRole"), kCallMs); }
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
  // Only the hung call counts as timed out; giving up a call without waiting for it does not.
  EXPECT_EQ(busStats().timeouts - before.timeouts, 1);
  // The dropped call's answer does not stand in for a later one.
  EXPECT_EQ(replyU32(bus().call(role("/obj/3"), kCallMs)), static_cast<uint32_t>(ATSPI_ROLE_LABEL));
}

TEST_F(WireTest, ABlockingCallAndLibdbusOwnWritesInterleaveWithABatch) {
  std::vector<PendingCall> calls;
  // Appends a whole scene each time, so the index modulo five stays right however often it runs.
  auto sendScene = [&] {
    for (const Expected& e : kScene)
      calls.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  };
  sendScene();
  // The blocking call must pick out its own reply and keep the five that were queued before it for
  // their later waits.
  EXPECT_EQ(replyU32(bus().call(role("/obj/2"), kCallMs)), static_cast<uint32_t>(ATSPI_ROLE_PUSH_BUTTON));
  sendScene();
  // A match rule goes through libdbus's own queue while ours holds calls.
  EXPECT_TRUE(bus().addMatch("type='signal',interface='org.a11y.atspi.Event.Focus'"));
  sendScene();
  // The fake application's connection belongs to the test process, so the daemon names the test's
  // own pid.
  EXPECT_EQ(bus().unixProcessId(app_, kCallMs), getpid());
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
}

TEST_F(WireTest, AnApplicationDyingMidBatchFailsItsCallsWithoutTheRest) {
  std::vector<PendingCall> before, after;
  for (const Expected& e : kScene)
    before.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  // Sits between two full scenes, so there are calls the application answers before it dies and
  // calls it can no longer answer.
  PendingCall fatal = bus().send(Call(app_, "/obj/2", kIfaceAccessible, "GetIndexInParent"), kCallMs);
  for (const Expected& e : kScene)
    after.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  for (size_t i = 0; i < before.size(); ++i) expectAnswer(kScene[i], before[i].wait(), i);
  EXPECT_FALSE(fatal.wait().ok());
  // Only failure is required here, not a particular error name.
  for (auto& c : after) EXPECT_FALSE(c.wait().ok());
  EXPECT_FALSE(fake_->alive());
  // The bus itself is fine.
  EXPECT_TRUE(bus().call(Call(kRegistryBus, kRootPath, kIfaceAccessible, "GetChildren"), kCallMs).ok());
}

TEST_F(WireTest, ASocketTakingLittleAtATimeStillCarriesWholeMessages) {
  // A connection of its own whose socket holds a few messages at most, so
  // that most writes end inside a message.
  DBusConnection* c = dbus_connection_open_private(fake_->address().c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  // A connection opened by address has to register with the daemon before it may send other
  // messages.
  ASSERT_TRUE(dbus_bus_register(c, nullptr));
  int fd = -1;
  ASSERT_TRUE(dbus_connection_get_socket(c, &fd));
  const int small = 4096;
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  std::vector<PendingCall> calls;
  for (size_t i = 0; i < 2000; ++i) {
    // release() hands the raw message to the test, which drops its own reference once the message
    // is queued; from then on the serial is enough to find the reply.
    DBusMessage* m = role(kScene[i % std::size(kScene)].path).release();
    const uint32_t serial = DBusBatch::of(c).queue(m);
    dbus_message_unref(m);
    // D-Bus serials are never zero, so zero here means the message was not queued.
    ASSERT_NE(serial, 0u);
    calls.emplace_back(c, serial, kCallMs);
  }
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
  EXPECT_TRUE(dbus_connection_get_is_connected(c));
  // The pending calls were made with this connection, so they go before it does. A private
  // connection must also be closed before its last reference is dropped.
  calls.clear();
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

TEST_F(WireTest, APeerThatStopsReadingCostsTimeOutsNotTheConnection) {
  // The daemon stays connected but stops reading, so the socket fills up and a write can end
  // inside a message.
  fake_->freezeDaemon(true);
  // Far more than the socket holds while nobody reads it.
  std::vector<PendingCall> calls;
  for (size_t i = 0; i < 8000; ++i) {
    calls.push_back(bus().send(role(kScene[i % std::size(kScene)].path), kCallMs));
  }
  PendingCall last = bus().send(role("/obj/2"), kCallMs);
  // The 200 ms given here end the wait long before the call's own limit. The other 8000 calls keep
  // their 20 seconds and can still be answered after the thaw.
  EXPECT_EQ(last.wait(200).errorName(), DBUS_ERROR_NO_REPLY);
  EXPECT_FALSE(bus().addMatch("type='signal'")) << "libdbus may not write into half a message";
  fake_->freezeDaemon(false);
  // The interrupted message has to be continued exactly where it stopped; a lost or repeated byte
  // would spoil everything after it.
  for (size_t i = 0; i < calls.size(); ++i) expectAnswer(kScene[i % std::size(kScene)], calls[i].wait(), i);
  // The late answer to the call given up above must not be taken for this one's.
  EXPECT_EQ(replyU32(bus().call(role("/obj/3"), kCallMs)), static_cast<uint32_t>(ATSPI_ROLE_LABEL));
  EXPECT_TRUE(bus().addMatch("type='signal'"));
}

TEST_F(WireTest, AClosedConnectionFailsEveryPendingCallAtOnce) {
  std::vector<PendingCall> calls;
  for (const Expected& e : kScene)
    calls.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "Hang"), kCallMs));
  // Asking done() also gets the queue written. The five calls here are therefore on their way when
  // the daemon dies, while the next five are still queued; both kinds must fail alike.
  ASSERT_FALSE(calls[0].done());  // written, unanswered
  for (const Expected& e : kScene)
    calls.push_back(bus().send(Call(app_, e.path, kIfaceAccessible, "GetRole"), kCallMs));
  fake_->killDaemon();
  // Taken after the daemon is gone, so that only the waits of the loop below are counted.
  const BusStats before = busStats();
  for (auto& c : calls) EXPECT_EQ(c.wait().errorName(), DBUS_ERROR_NO_REPLY);
  // The first wait finds the connection closed; none after it waits at all.
  EXPECT_EQ(busStats().blockingWaits - before.blockingWaits, 1);
  // With the daemon gone there is nothing to connect to again, so a new call reports the
  // disconnection, not a missing reply.
  EXPECT_EQ(bus().send(role("/obj/1"), kCallMs).wait().errorName(), DBUS_ERROR_DISCONNECTED);
}

}  // namespace
}  // namespace tamsel::linuxdesk
