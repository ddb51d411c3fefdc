// Reading AT-SPI replies, on messages built by hand (no bus needed).
#include "platform/linux/dbus/replies.h"

#include <gtest/gtest.h>

#include "tests/linux/dbus/test_messages.h"

namespace tamsel::linuxdesk {
namespace {

// A method return whose arguments the test appends.
struct Built {
  DBusMessage* msg = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  DBusMessageIter it;
  Built() { dbus_message_iter_init_append(msg, &it); }
  Reply reply() { return Reply(msg); }
};

using testing::appendRef;

TEST(AtspiReplies, ChildListsAndReferences) {
  Built b;
  DBusMessageIter arr;
  dbus_message_iter_open_container(&b.it, DBUS_TYPE_ARRAY, "(so)", &arr);
  appendRef(&arr, ":1.4", "/org/a11y/atspi/accessible/7");
  appendRef(&arr, ":1.4", "/org/a11y/atspi/null");
  dbus_message_iter_close_container(&b.it, &arr);
  auto refs = replyObjectRefs(b.reply());
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  EXPECT_EQ((*refs)[0], (ObjectRef{":1.4", "/org/a11y/atspi/accessible/7"}));
  EXPECT_FALSE((*refs)[0].isNull());
  EXPECT_TRUE((*refs)[1].isNull());
}

TEST(AtspiReplies, StatesJoinBothWords) {
  Built b;
  DBusMessageIter arr;
  dbus_message_iter_open_container(&b.it, DBUS_TYPE_ARRAY, "u", &arr);
  uint32_t lo = 1u << 12, hi = 1u << 7;  // FOCUSED, IS_DEFAULT (state 39)
  dbus_message_iter_append_basic(&arr, DBUS_TYPE_UINT32, &lo);
  dbus_message_iter_append_basic(&arr, DBUS_TYPE_UINT32, &hi);
  dbus_message_iter_close_container(&b.it, &arr);
  EXPECT_EQ(replyStates(b.reply()), (uint64_t{1} << 12) | (uint64_t{1} << 39));
}

TEST(AtspiReplies, ExtentsAsAStruct) {
  Built b;
  DBusMessageIter s;
  dbus_message_iter_open_container(&b.it, DBUS_TYPE_STRUCT, nullptr, &s);
  for (int32_t v : {10, -20, 300, 40}) dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &v);
  dbus_message_iter_close_container(&b.it, &s);
  EXPECT_EQ(replyInts(b.reply()), (std::vector<int32_t>{10, -20, 300, 40}));
}

// Ints are read from the message's bytes where the body holds ints alone:
// headers of any length (the body starts after their padding), either byte
// order, and bodies of other shapes read as before.
TEST(AtspiReplies, IntsWhateverTheHeaderAndShape) {
  struct Case {
    const char* sender;  // lengthens the header; null for none
    bool inStruct;
    std::vector<int32_t> ints;
    bool trailingString;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {nullptr, true, {10, -20, 300, 40}, false, {10, -20, 300, 40}},
      {":1.7", true, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
      {":1.12345", false, {-1, 7}, false, {-1, 7}},
      {":1.123", false, {5}, false, {5}},
      {":1.9", true, {8, 9}, true, {8, 9}},
      {nullptr, false, {3}, true, {3}},
  };
  for (const Case& c : cases) {
    Built b;
    if (c.sender) dbus_message_set_sender(b.msg, c.sender);
    dbus_message_set_reply_serial(b.msg, 77);
    DBusMessageIter s;
    DBusMessageIter* into = &b.it;
    if (c.inStruct) {
      dbus_message_iter_open_container(&b.it, DBUS_TYPE_STRUCT, nullptr, &s);
      into = &s;
    }
    for (int32_t v : c.ints) dbus_message_iter_append_basic(into, DBUS_TYPE_INT32, &v);
    const char* text = "x";
    if (c.trailingString) dbus_message_iter_append_basic(into, DBUS_TYPE_STRING, &text);
    if (c.inStruct) dbus_message_iter_close_container(&b.it, &s);
    EXPECT_EQ(replyInts(b.reply()), c.expected) << (c.sender ? c.sender : "no sender");
  }
  // A big-endian answer of four ints, as a peer of that order sends it.
  const unsigned char bytes[] = {
      'B', 2, 0, 1, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 20,         // fixed header, fields of 20 bytes
      5, 1, 'u', 0, 0, 0, 0, 9,                                  // reply serial 9
      8, 1, 'g', 0, 6, '(', 'i', 'i', 'i', 'i', ')', 0, 0, 0, 0, 0,  // signature, padding to eight
      0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe, 0, 0, 1, 0, 0x7f, 0xff, 0xff, 0xff};
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* m = dbus_message_demarshal(reinterpret_cast<const char*>(bytes), sizeof bytes, &err);
  ASSERT_NE(m, nullptr) << (err.message ? err.message : "");
  EXPECT_EQ(replyInts(Reply(m)), (std::vector<int32_t>{1, -2, 256, 0x7fffffff}));
}

TEST(AtspiReplies, AccessibleProperties) {
  Built b;
  DBusMessageIter dict;
  dbus_message_iter_open_container(&b.it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  auto entry = [&](const char* key, const char* sig, auto fill) {
    DBusMessageIter e, v;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, sig, &v);
    fill(&v);
    dbus_message_iter_close_container(&e, &v);
    dbus_message_iter_close_container(&dict, &e);
  };
  entry("Name", "s", [](DBusMessageIter* v) {
    const char* s = "OK";
    dbus_message_iter_append_basic(v, DBUS_TYPE_STRING, &s);
  });
  entry("ChildCount", "i", [](DBusMessageIter* v) {
    int32_t n = 3;
    dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &n);
  });
  entry("Parent", "(so)", [](DBusMessageIter* v) { appendRef(v, ":1.9", "/org/a11y/atspi/accessible/root"); });
  entry("Attributes", "a{ss}", [](DBusMessageIter* v) {
    DBusMessageIter a, e;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "{ss}", &a);
    dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    const char* k = "toolkit";
    const char* val = "gtk";
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &k);
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &val);
    dbus_message_iter_close_container(&a, &e);
    dbus_message_iter_close_container(v, &a);
  });
  dbus_message_iter_close_container(&b.it, &dict);
  auto props = replyProperties(b.reply());
  ASSERT_TRUE(props);
  EXPECT_EQ((*props)["Name"].s, "OK");
  EXPECT_EQ((*props)["ChildCount"].i, 3);
  EXPECT_EQ((*props)["Parent"].ref, (ObjectRef{":1.9", "/org/a11y/atspi/accessible/root"}));
  EXPECT_EQ((*props)["Attributes"].map->at("toolkit"), "gtk");
}

TEST(AtspiReplies, WrongShapesAndErrorsGiveNothing) {
  Built b;
  const char* s = "not a number";
  dbus_message_iter_append_basic(&b.it, DBUS_TYPE_STRING, &s);
  Reply r = b.reply();
  EXPECT_FALSE(replyU32(r));
  EXPECT_FALSE(replyObjectRefs(r));
  EXPECT_EQ(replyString(r), "not a number");

  DBusMessage* call = dbus_message_new_method_call(":1.2", "/a", "org.a11y.atspi.Accessible", "GetRole");
  dbus_message_set_serial(call, 1);
  DBusMessage* err = dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownObject", "gone");
  Reply e(err);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.errorName(), "org.freedesktop.DBus.Error.UnknownObject");
  EXPECT_FALSE(replyString(e));
  dbus_message_unref(call);
}

}  // namespace
}  // namespace tamsel::linuxdesk
