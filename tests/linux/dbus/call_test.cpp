// Building method calls: names libdbus would abort on are refused first (no bus needed).
#include "platform/linux/dbus/call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// The bytes of a call, as the peer receives them, checked against the same
// call built by libdbus: every header field and the body alike.
struct BuiltCall {
  const char* name;
  const char* iface;
  std::function<void(Call&)> ours;
  std::function<void(DBusMessage*)> theirs;
};

std::string bodyOf(DBusMessage* m) {
  char* bytes = nullptr;
  int length = 0;
  EXPECT_TRUE(dbus_message_marshal(m, &bytes, &length));
  std::string all(bytes, static_cast<size_t>(length));
  dbus_free(bytes);
  uint32_t body = 0;
  std::memcpy(&body, all.data() + 4, 4);
  return all.substr(all.size() - body);
}

void expectSame(DBusMessage* ours, DBusMessage* theirs) {
  auto same = [](const char* a, const char* b) { return std::string(a ? a : "<none>") == (b ? b : "<none>"); };
  EXPECT_TRUE(same(dbus_message_get_path(ours), dbus_message_get_path(theirs)));
  EXPECT_TRUE(same(dbus_message_get_interface(ours), dbus_message_get_interface(theirs)));
  EXPECT_TRUE(same(dbus_message_get_member(ours), dbus_message_get_member(theirs)));
  EXPECT_TRUE(same(dbus_message_get_destination(ours), dbus_message_get_destination(theirs)));
  EXPECT_TRUE(same(dbus_message_get_signature(ours), dbus_message_get_signature(theirs)));
  EXPECT_EQ(dbus_message_get_type(ours), DBUS_MESSAGE_TYPE_METHOD_CALL);
  EXPECT_EQ(dbus_message_get_no_reply(ours), dbus_message_get_no_reply(theirs));
  EXPECT_EQ(dbus_message_get_auto_start(ours), dbus_message_get_auto_start(theirs));
  EXPECT_EQ(bodyOf(ours), bodyOf(theirs));
}

TEST(AtspiCall, BytesEqualLibdbusMessages) {
  auto append = [](DBusMessage* m, int type, const void* v) {
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    dbus_message_iter_append_basic(&it, type, v);
  };
  auto variant = [](DBusMessage* m, const char* sig, int type, const void* v) {
    DBusMessageIter it, var;
    dbus_message_iter_init_append(m, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, sig, &var);
    dbus_message_iter_append_basic(&var, type, v);
    dbus_message_iter_close_container(&it, &var);
  };
  const std::vector<BuiltCall> cases = {
      {"GetRole", kIfaceAccessible, [](Call&) {}, [](DBusMessage*) {}},
      {"GetText", kIfaceText, [](Call& c) { c.i32(0).i32(-1); },
       [&](DBusMessage* m) {
         int32_t a = 0, b = -1;
         append(m, DBUS_TYPE_INT32, &a);
         append(m, DBUS_TYPE_INT32, &b);
       }},
      {"GetExtents", "org.a11y.atspi.Component", [](Call& c) { c.u32(0); },
       [&](DBusMessage* m) {
         uint32_t v = 0;
         append(m, DBUS_TYPE_UINT32, &v);
       }},
      // A string after an odd length, then an integer that must be aligned.
      {"Get", "org.freedesktop.DBus.Properties", [](Call& c) { c.str("org.a11y.atspi.Ab").str("Näme").u32(7); },
       [&](DBusMessage* m) {
         const char* a = "org.a11y.atspi.Ab";
         const char* b = "Näme";
         uint32_t v = 7;
         append(m, DBUS_TYPE_STRING, &a);
         append(m, DBUS_TYPE_STRING, &b);
         append(m, DBUS_TYPE_UINT32, &v);
       }},
      {"Set", "org.freedesktop.DBus.Properties",
       [](Call& c) { c.str("org.a11y.atspi.Value").str("CurrentValue").variantDouble(2.5); },
       [&](DBusMessage* m) {
         const char* a = "org.a11y.atspi.Value";
         const char* b = "CurrentValue";
         double d = 2.5;
         append(m, DBUS_TYPE_STRING, &a);
         append(m, DBUS_TYPE_STRING, &b);
         variant(m, "d", DBUS_TYPE_DOUBLE, &d);
       }},
      {"SetB", "org.a11y.atspi.Test", [](Call& c) { c.boolean(true).variantBool(false).str(""); },
       [&](DBusMessage* m) {
         dbus_bool_t t = TRUE, f = FALSE;
         const char* e = "";
         append(m, DBUS_TYPE_BOOLEAN, &t);
         variant(m, "b", DBUS_TYPE_BOOLEAN, &f);
         append(m, DBUS_TYPE_STRING, &e);
       }},
      // Bytes first, then libdbus's own appending from where they end.
      {"GetMatches", "org.a11y.atspi.Collection",
       [](Call& c) {
         c.u32(3);
         const char* s = "after";
         dbus_message_iter_append_basic(c.iter(), DBUS_TYPE_STRING, &s);
         c.i32(5);
       },
       [&](DBusMessage* m) {
         uint32_t v = 3;
         const char* s = "after";
         int32_t i = 5;
         append(m, DBUS_TYPE_UINT32, &v);
         append(m, DBUS_TYPE_STRING, &s);
         append(m, DBUS_TYPE_INT32, &i);
       }},
  };
  const ObjectRef target{":1.42", "/org/a11y/atspi/accessible/1234"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBusMessage* theirs = dbus_message_new_method_call(target.bus.c_str(), target.path.c_str(), c.iface, c.name);
    c.theirs(theirs);
    // Through the batch's path: bytes after others', with a serial.
    Call ours(target, c.iface, c.name);
    c.ours(ours);
    std::string out = "xyz";
    ASSERT_TRUE(ours.marshalTo(out, 77));
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* parsed = dbus_message_demarshal(out.data() + 3, static_cast<int>(out.size() - 3), &err);
    ASSERT_NE(parsed, nullptr) << (err.message ? err.message : "");
    EXPECT_EQ(dbus_message_get_serial(parsed), 77u);
    expectSame(parsed, theirs);
    dbus_message_unref(parsed);
    // And as a libdbus message.
    Call again(target, c.iface, c.name);
    c.ours(again);
    DBusMessage* released = again.release();
    ASSERT_NE(released, nullptr);
    // libdbus numbers it as it sends it, as one of its own.
    EXPECT_EQ(dbus_message_get_serial(released), 0u);
    expectSame(released, theirs);
    EXPECT_FALSE(again.valid());
    dbus_message_unref(released);
    dbus_message_unref(theirs);
  }
}

TEST(AtspiCall, RefusedCallsWriteNothing) {
  Call bad(ObjectRef{"not a bus name", "/ok"}, kIfaceAccessible, "GetRole");
  bad.i32(1).str("x");
  std::string out;
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.marshalTo(out, 1));
  EXPECT_TRUE(out.empty());
  // A string libdbus would refuse is left out, as before.
  Call good(ObjectRef{":1.2", "/a"}, kIfaceAccessible, "GetRole");
  good.str(std::string("\xff"));
  DBusMessage* m = good.release();
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(dbus_message_get_signature(m), "");
  dbus_message_unref(m);
}

}  // namespace
}  // namespace tamsel::linuxdesk
