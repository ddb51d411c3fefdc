// Waiting for answers on a real (private) bus: a reply that libdbus already
// read into the connection's queue is handed out, not waited for.
#include "platform/linux/dbus/pending_call.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/linux/dbus/call.h"
#include "tests/linux/support/fake_toolkit_bus.h"

namespace tamsel::linuxdesk {
namespace {

// The daemon itself answers GetId, so no application is involved.
DBusPendingCall* sendGetId(DBusConnection* c, int timeoutMs) {
  DBusMessage* m = Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId").release();
  DBusPendingCall* pending = nullptr;
  EXPECT_TRUE(dbus_connection_send_with_reply(c, m, &pending, timeoutMs));
  dbus_message_unref(m);
  return pending;
}

TEST(AtspiBusWait, RepliesAlreadyQueuedDoNotSpendTheBudget) {
  auto bus = testing::FakeToolkitBus::start("gtk", "3.24", {});
  if (!bus) GTEST_SKIP() << "dbus-daemon cannot run here";
  DBusConnection* c = dbus_connection_open_private(bus->address().c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(dbus_bus_register(c, nullptr));
  constexpr int kCallMs = 20000, kBudgetMs = 3000;

  DBusPendingCall* first = sendGetId(c, kCallMs);
  PendingCall second(sendGetId(c, kCallMs), "", c, kCallMs);
  // Both answers are on the socket before the blocking wait for the first
  // reads them; the second stays in the queue, undispatched.
  usleep(300 * 1000);
  dbus_pending_call_block(first);
  dbus_pending_call_unref(first);
  ASSERT_FALSE(second.done());

  {
    const CallBudget budget(kBudgetMs);
    EXPECT_TRUE(second.wait().ok());
    // Had the queued answer been waited out, the budget would be gone and
    // this one would count as unanswered.
    const long long timeoutsBefore = busStats().timeouts;
    EXPECT_TRUE(PendingCall(sendGetId(c, kCallMs), "", c, kCallMs).wait().ok());
    EXPECT_EQ(busStats().timeouts, timeoutsBefore);
  }
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

}  // namespace
}  // namespace tamsel::linuxdesk
