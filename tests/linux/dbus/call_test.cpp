// Building method calls: names libdbus would abort on are refused first (no bus needed).
#include "platform/linux/dbus/call.h"

#include <gtest/gtest.h>

#include "platform/linux/dbus/atspi_names.h"

namespace tamsel::linuxdesk {
namespace {

TEST(AtspiCall, MalformedNamesAreRefusedNotFatal) {
  // libdbus aborts the process on an invalid name; the call refuses it first.
  Call bad(ObjectRef{"not a bus name", "/ok"}, kIfaceAccessible, "GetRole");
  EXPECT_EQ(bad.release(), nullptr);
  Call badPath(ObjectRef{":1.2", "no-slash"}, kIfaceAccessible, "GetRole");
  EXPECT_EQ(badPath.release(), nullptr);
  Call good(ObjectRef{":1.2", "/org/a11y/atspi/accessible/3"}, kIfaceAccessible, "GetRole");
  DBusMessage* m = good.release();
  ASSERT_NE(m, nullptr);
  dbus_message_unref(m);
}

}  // namespace
}  // namespace tamsel::linuxdesk
