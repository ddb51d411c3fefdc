// Replies read from their bytes: the same answers as libdbus's iterators, none for cut or foreign bytes.
#include "platform/linux/dbus/wire_replies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/linux/dbus/wire_body.h"
#include "tests/linux/dbus/test_messages.h"

namespace tamsel::linuxdesk {
namespace {

using testing::appendRef;

// A method return with a header of some length, arguments appended by `fill`.
DBusMessage* built(const char* sender, const std::function<void(DBusMessageIter*)>& fill) {
  DBusMessage* m = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  if (sender) dbus_message_set_sender(m, sender);
  dbus_message_set_destination(m, ":1.2");
  dbus_message_set_reply_serial(m, 0x80000001u);
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  fill(&it);
  return m;
}

void variantOf(DBusMessageIter* dict, const char* key, int type, const char* sig, const void* value) {
  DBusMessageIter e, v;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
  dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, sig, &v);
  if (type == DBUS_TYPE_STRUCT) {
    appendRef(&v, ":1.9", "/org/a11y/atspi/accessible/3");
  } else if (type == DBUS_TYPE_ARRAY) {
    DBusMessageIter a, pair;
    dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "{ss}", &a);
    const char* k = "toolkit";
    const char* val = "gtk";
    dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &k);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &val);
    dbus_message_iter_close_container(&a, &pair);
    dbus_message_iter_close_container(&v, &a);
  } else {
    dbus_message_iter_append_basic(&v, type, value);
  }
  dbus_message_iter_close_container(&e, &v);
  dbus_message_iter_close_container(dict, &e);
}

// A GetAll answer of every value kind PropValue holds, a key given twice.
void properties(DBusMessageIter* it) {
  DBusMessageIter dict;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  const char* name = "OK button";
  const char* path = "/org/a11y/atspi/accessible/5";
  const double current = 0.25;
  const int32_t count = -3;
  const uint32_t level = 7;
  const dbus_bool_t on = TRUE;
  variantOf(&dict, "Name", DBUS_TYPE_STRING, "s", &name);
  variantOf(&dict, "Path", DBUS_TYPE_OBJECT_PATH, "o", &path);
  variantOf(&dict, "CurrentValue", DBUS_TYPE_DOUBLE, "d", &current);
  variantOf(&dict, "ChildCount", DBUS_TYPE_INT32, "i", &count);
  variantOf(&dict, "Level", DBUS_TYPE_UINT32, "u", &level);
  variantOf(&dict, "Enabled", DBUS_TYPE_BOOLEAN, "b", &on);
  variantOf(&dict, "Parent", DBUS_TYPE_STRUCT, "(so)", nullptr);
  variantOf(&dict, "Attributes", DBUS_TYPE_ARRAY, "a{ss}", nullptr);
  variantOf(&dict, "ChildCount", DBUS_TYPE_DOUBLE, "d", &current);
  dbus_message_iter_close_container(it, &dict);
}

TEST(WireReplies, PropertiesOfEveryKindWhateverTheHeader) {
  for (const char* sender : {static_cast<const char*>(nullptr), ":1.7", ":1.123456"}) {
    DBusMessage* m = built(sender, properties);
    const MessageBytes bytes(m);
    auto wire = wireProperties(bytes.view());
    dbus_message_unref(m);
    ASSERT_TRUE(wire) << (sender ? sender : "no sender");
    ASSERT_EQ(wire->size(), 8u);
    const auto& p = *wire;
    EXPECT_EQ(p.at("Name").s, "OK button");
    EXPECT_EQ(p.at("Path").s, "/org/a11y/atspi/accessible/5");
    EXPECT_EQ(p.at("CurrentValue").d, 0.25);
    EXPECT_EQ(p.at("Level").i, 7);
    EXPECT_EQ(p.at("Level").d, 7.0);
    EXPECT_EQ(p.at("Enabled").b, true);
    EXPECT_EQ(p.at("Parent").ref, (ObjectRef{":1.9", "/org/a11y/atspi/accessible/3"}));
    EXPECT_EQ(p.at("Attributes").map, (std::map<std::string, std::string>{{"toolkit", "gtk"}}));
    // Given twice: the later value over the earlier, the earlier's other kinds kept.
    EXPECT_EQ(p.at("ChildCount").i, -3);
    EXPECT_EQ(p.at("ChildCount").d, 0.25);
  }
}

TEST(WireReplies, ListsAndMaps) {
  DBusMessage* strings = built(":1.4", [](DBusMessageIter* it) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &a);
    for (const char* s : {"org.a11y.atspi.Accessible", "", "org.a11y.atspi.Text"}) {
      dbus_message_iter_append_basic(&a, DBUS_TYPE_STRING, &s);
    }
    dbus_message_iter_close_container(it, &a);
  });
  DBusMessage* refs = built(":1.45", [](DBusMessageIter* it) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(so)", &a);
    appendRef(&a, ":1.4", "/org/a11y/atspi/accessible/7");
    appendRef(&a, ":1.4", "/org/a11y/atspi/null");
    dbus_message_iter_close_container(it, &a);
  });
  DBusMessage* noRefs = built(nullptr, [](DBusMessageIter* it) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(so)", &a);
    dbus_message_iter_close_container(it, &a);
  });
  const MessageBytes s(strings), r(refs), none(noRefs);
  EXPECT_EQ(wireStrings(s.view()),
            (std::vector<std::string>{"org.a11y.atspi.Accessible", "", "org.a11y.atspi.Text"}));
  EXPECT_EQ(wireObjectRefs(r.view()), (std::vector<ObjectRef>{{":1.4", "/org/a11y/atspi/accessible/7"},
                                                               {":1.4", "/org/a11y/atspi/null"}}));
  EXPECT_EQ(wireObjectRefs(none.view()), std::vector<ObjectRef>{});
  // Another shape is not read as this one.
  EXPECT_FALSE(wireStrings(r.view()));
  EXPECT_FALSE(wireObjectRefs(s.view()));
  EXPECT_FALSE(wireStringMap(s.view()));
  EXPECT_FALSE(wireProperties(r.view()));
  for (DBusMessage* m : {strings, refs, noRefs}) dbus_message_unref(m);
}

// A variant these do not read leaves the whole reply to libdbus's
// iterators, which keep the key with nothing in it.
TEST(WireReplies, AVariantOfAnotherTypeIsLeftToTheIterators) {
  DBusMessage* m = built(":1.4", [](DBusMessageIter* it) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* name = "x";
    const dbus_int64_t big = 1;
    variantOf(&dict, "Name", DBUS_TYPE_STRING, "s", &name);
    variantOf(&dict, "Big", DBUS_TYPE_INT64, "x", &big);
    dbus_message_iter_close_container(it, &dict);
  });
  const MessageBytes bytes(m);
  EXPECT_FALSE(wireProperties(bytes.view()));
  Reply reply(m);
  auto read = replyProperties(reply);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("Name").s, "x");
  ASSERT_TRUE(read->count("Big"));
  EXPECT_FALSE(read->at("Big").i || read->at("Big").d || read->at("Big").s);
}

// Bytes cut anywhere, or a length that points past them, are no message.
TEST(WireReplies, CutOrLyingBytesReadAsNone) {
  DBusMessage* m = built(":1.7", properties);
  const MessageBytes bytes(m);
  const std::string whole(bytes.view());
  ASSERT_TRUE(wireProperties(whole));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string_view part(whole.data(), cut);
    EXPECT_FALSE(wireBody(part)) << cut;
    EXPECT_FALSE(wireProperties(part)) << cut;
  }
  // The first entry's key length made longer than the body.
  auto wire = wireBody(whole);
  ASSERT_TRUE(wire);
  std::string lying = whole;
  const size_t keyAt = static_cast<size_t>(wire->body.data() - whole.data()) + 8;
  lying[keyAt + 1] = '\x7f';
  EXPECT_FALSE(wireProperties(lying));
  // A zero inside a string.
  std::string zero = whole;
  zero[keyAt + 5] = '\0';
  EXPECT_FALSE(wireProperties(zero));
  // The other byte order is left to libdbus.
  std::string swapped = whole;
  swapped[0] = swapped[0] == 'l' ? 'B' : 'l';
  EXPECT_FALSE(wireBody(swapped));
  dbus_message_unref(m);
}

}  // namespace
}  // namespace tamsel::linuxdesk
