// Reading a toolkit cache's items, on replies built by hand (no bus needed).
#include "platform/linux/atspi/bulk.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/atspi/vocabulary.h"
#include "tests/linux/dbus/test_messages.h"

namespace tamsel::linuxdesk {
namespace {

// Builds GetItems replies with libdbus, checks what replyBulkItems reads back from them, then
// checks which child lists provenChildLists derives from such items. In the reading tests, rows of
// Item go through itemsReply onto the wire format and come back as a map keyed by object path. The
// child list tests skip the wire: itemsOf fills the same kind of map from Placed rows, setting
// only the bus, parent, index and child count. The tests share no state, so they can run in any
// order.
struct Item {
  // The strings are borrowed: their owner must outlive both the building of the reply and the
  // later comparisons.
  const char* path;
  const char* parent;
  int32_t childCount;
  std::vector<const char*> ifaces;
  const char* name;
  uint32_t role;
  const char* description;
  // State words of 32 bits, lowest first: word k holds states 32k to 32k + 31.
  std::vector<uint32_t> states;
  int32_t index = -1;
};

using testing::appendRef;

// A GetItems reply holding `items`, as GTK 3's bridge writes it.
Reply itemsReply(const std::vector<Item>& items) {
  DBusMessage* msg = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  DBusMessageIter it, array;
  dbus_message_iter_init_append(msg, &it);
  // This signature describes one element, so the appends below must keep its order and types:
  // three references, two int32, interface names, name, role, description, state words.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &array);
  for (const Item& item : items) {
    DBusMessageIter s, names, words;
    // A struct is opened without a signature of its own; its fields are checked against the
    // array's.
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &s);
    appendRef(&s, ":1.9", item.path);
    // The second reference is the application's root for each item. Where the parent is another
    // object, a reader that mixed up the two would be caught.
    appendRef(&s, ":1.9", "/org/a11y/atspi/accessible/root");
    appendRef(&s, ":1.9", item.parent);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &item.index);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &item.childCount);
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "s", &names);
    // For strings libdbus wants the address of the char pointer, not the pointer itself.
    for (const char* n : item.ifaces) dbus_message_iter_append_basic(&names, DBUS_TYPE_STRING, &n);
    // An inner container has to be closed before its parent takes the next field.
    dbus_message_iter_close_container(&s, &names);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &item.name);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &item.role);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &item.description);
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "u", &words);
    for (uint32_t w : item.states) dbus_message_iter_append_basic(&words, DBUS_TYPE_UINT32, &w);
    dbus_message_iter_close_container(&s, &words);
    dbus_message_iter_close_container(&array, &s);
  }
  dbus_message_iter_close_container(&it, &array);
  return Reply(msg);
}

// Every length of name, interface list and state list in turn, so that each
// field starts at every alignment the wire allows.
TEST(AtspiBulkItems, FieldsAtEveryAlignment) {
  // The last name is Text cut short by one letter. The expected bits come from ifaceBit, so the
  // reader must treat it just as that function does.
  const std::vector<const char*> ifaceNames = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Text",
                                               "org.a11y.atspi.Value", "org.a11y.atspi.Tex"};
  // These own the characters the items point to, so both are filled before the first item is made:
  // a later push_back could move the strings and leave dangling pointers.
  std::vector<std::string> paths, names;
  for (int i = 0; i < 40; ++i) {
    // The sevens vary the length while the number keeps paths distinct, as the result is keyed by
    // path: 12 ends in "7712", 7 in "777".
    paths.push_back("/org/a11y/atspi/accessible/" + std::string(static_cast<size_t>(i % 5), '7') + std::to_string(i));
    names.push_back(std::string(static_cast<size_t>(i % 9), 'n'));
  }
  std::vector<Item> items;
  for (int i = 0; i < 40; ++i) {
    // The description takes its length from the other end of the list, so it varies apart from the
    // name. Item 10 has a name of 1 letter, a description of 2 (from entry 29), child count 2,
    // index 0, two interfaces and one state word, 70.
    Item item{paths[static_cast<size_t>(i)].c_str(), "/org/a11y/atspi/accessible/root", i % 4, {},
              names[static_cast<size_t>(i)].c_str(), static_cast<uint32_t>(i), names[static_cast<size_t>(39 - i)].c_str(),
              {}, i % 3 - 1};
    for (int k = 0; k < i % 4; ++k) item.ifaces.push_back(ifaceNames[static_cast<size_t>((i + k) % 4)]);
    for (int k = 0; k < i % 3; ++k) item.states.push_back(static_cast<uint32_t>(i * 7 + k));
    items.push_back(item);
  }
  auto read = replyBulkItems(itemsReply(items));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), items.size());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const Item& want = items[static_cast<size_t>(i)];
    // at() throws on a path the reader lost, where operator[] would quietly make a blank item.
    const BulkItem& got = read->at(want.path);
    uint32_t ifaces = 0;
    for (const char* n : want.ifaces) ifaces |= ifaceBit(n);
    uint64_t states = 0;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. Item 11
    // has the words 77 and 78, giving 77 | 78 << 32.
    for (size_t k = 0; k < want.states.size(); ++k) states |= static_cast<uint64_t>(want.states[k]) << (32 * k);
    EXPECT_EQ(got.bus, ":1.9");
    EXPECT_EQ(got.parent, (ObjectRef{":1.9", "/org/a11y/atspi/accessible/root"}));
    EXPECT_EQ(got.indexInParent, want.index);
    EXPECT_EQ(got.childCount, want.childCount);
    EXPECT_EQ(got.ifaces, ifaces);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.role, want.role);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.states, states);
  }
}

// Expected values are written out here, where the alignment test computes them from its rows.
TEST(AtspiBulkItems, EveryFieldOfEveryItem) {
  auto items = replyBulkItems(itemsReply({
      {"/org/a11y/atspi/accessible/5", "/org/a11y/atspi/accessible/2", 3,
       {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Action"}, "OK", 43, "confirms",
       {1u << 12, 1u << 7},
       2},
      {"/org/a11y/atspi/accessible/6", "/org/a11y/atspi/null", 0, {}, "", 29, "", {}},
  }));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const BulkItem& ok = items->at("/org/a11y/atspi/accessible/5");
  EXPECT_EQ(ok.parent, (ObjectRef{":1.9", "/org/a11y/atspi/accessible/2"}));
  EXPECT_EQ(ok.bus, ":1.9");
  EXPECT_EQ(ok.indexInParent, 2);
  EXPECT_EQ(ok.childCount, 3);
  // Accessible is in the list too but adds no bit.
  EXPECT_EQ(ok.ifaces, kHasComponent | kHasAction);
  EXPECT_EQ(ok.name, "OK");
  EXPECT_EQ(ok.role, 43u);
  EXPECT_EQ(ok.description, "confirms");
  // Bit 7 of the second word is state 32 + 7 = 39.
  EXPECT_EQ(ok.states, (uint64_t{1} << 12) | (uint64_t{1} << 39));
  const BulkItem& bare = items->at("/org/a11y/atspi/accessible/6");
  // The null path means no parent even though the reference carries a bus name.
  EXPECT_TRUE(bare.parent.isNull());
  EXPECT_EQ(bare.childCount, 0);
  EXPECT_EQ(bare.ifaces, 0u);
  EXPECT_EQ(bare.states, 0u);
}

// An empty cache is a valid answer: the result holds an empty map, unlike the refusals below,
// which hold none.
TEST(AtspiBulkItems, AnEmptyCacheIsNoItems) {
  auto items = replyBulkItems(itemsReply({}));
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST(AtspiBulkItems, OtherShapesAndErrorsAreRefused) {
  // An older or foreign cache layout: one field fewer.
  DBusMessage* msg = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  DBusMessageIter it, array;
  dbus_message_iter_init_append(msg, &it);
  // The array stays empty, so the signature alone must give the layout away; an empty array of the
  // right shape would be accepted.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iassusau)", &array);
  dbus_message_iter_close_container(&it, &array);
  EXPECT_FALSE(replyBulkItems(Reply(msg)));
  EXPECT_FALSE(replyBulkItems(Reply::error("org.freedesktop.DBus.Error.UnknownMethod")));
  EXPECT_FALSE(replyBulkItems(Reply::error("org.freedesktop.DBus.Error.NoReply")));
}

// Objects as a cache lists them: path, parent path, index in parent, child count.
struct Placed {
  const char* path;
  const char* parent;
  int index;
  int childCount;
};

std::unordered_map<std::string, BulkItem> itemsOf(const std::vector<Placed>& placed) {
  std::unordered_map<std::string, BulkItem> items;
  for (const Placed& p : placed) {
    BulkItem item;
    item.bus = ":1.9";
    item.parent = ObjectRef{":1.9", p.parent};
    item.indexInParent = p.index;
    item.childCount = p.childCount;
    // A path placed twice would keep only its last row.
    items[p.path] = item;
  }
  return items;
}

// A list is proven when the parent is itself listed and the items naming it fill the places 0 to
// childCount - 1 exactly once each. Each row with an empty boxChildren breaks that: a place
// unfilled, taken twice, negative or past the end, or no parent entry.
TEST(AtspiBulkChildLists, OnlyListsEveryClaimantAgreesWith) {
  struct Case {
    const char* what;
    std::vector<Placed> items;
    std::vector<const char*> boxChildren;  ///< empty: no list proven for the box
  };
  const Case cases[] = {
      {"children in their order, whatever the listing's order",
       {{"/box", "/win", 0, 3}, {"/c", "/box", 2, 0}, {"/a", "/box", 0, 0}, {"/b", "/box", 1, 0}},
       {"/a", "/b", "/c"}},
      {"a child not yet listed leaves a gap", {{"/box", "/win", 0, 3}, {"/a", "/box", 0, 0}, {"/c", "/box", 2, 0}}, {}},
      {"two claim one place", {{"/box", "/win", 0, 2}, {"/a", "/box", 0, 0}, {"/b", "/box", 0, 0}}, {}},
      {"a scroll bar placed nowhere (index -1)",
       {{"/box", "/win", 0, 2}, {"/a", "/box", 0, 0}, {"/b", "/box", 1, 0}, {"/bar", "/box", -1, 0}},
       {}},
      {"a claimant past the child count",
       {{"/box", "/win", 0, 2}, {"/a", "/box", 0, 0}, {"/b", "/box", 1, 0}, {"/tab", "/box", 2, 0}},
       {}},
      {"a tree view counting rows it never lists", {{"/box", "/win", 0, 1000000}, {"/a", "/box", 0, 0}}, {}},
      {"a parent the cache lacks", {{"/a", "/box", 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    auto lists = provenChildLists(itemsOf(c.items));
    auto it = lists.find("/box");
    if (c.boxChildren.empty()) {
      // An unproven list must be absent from the map, not present and empty.
      EXPECT_EQ(it, lists.end()) << c.what;
      continue;
    }
    ASSERT_NE(it, lists.end()) << c.what;
    std::vector<ObjectRef> expected;
    for (const char* p : c.boxChildren) expected.push_back(ObjectRef{":1.9", p});
    EXPECT_EQ(it->second, expected) << c.what;
  }
}

TEST(AtspiBulkChildLists, AParentOfAnotherApplicationIsNotProven) {
  auto items = itemsOf({{"/box", "/win", 0, 1}, {"/a", "/box", 0, 0}});
  // By path and index /a still fills the single place in /box, so the claim must be matched by bus
  // name as well.
  items["/a"].parent.bus = ":1.44";
  EXPECT_FALSE(provenChildLists(items).count("/box"));
}

}  // namespace
}  // namespace tamsel::linuxdesk
