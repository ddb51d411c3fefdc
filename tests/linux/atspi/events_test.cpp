// What each AT-SPI event makes the kept facts forget.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/atspi/events.h"

namespace tamsel::linuxdesk {
namespace {

// Builds AT-SPI signals with libdbus and checks the change changeOfEvent derives from each: which
// fetches are dropped for the object, its subtree and its whole application, and which flags go
// along. The table test sends each Case through makeSignal and compares the result field by field;
// the other tests cover the named child and the messages that yield no change. No message is sent,
// and each test releases those it builds. As kAll leaves out kStaticFetches, rows using it also
// check that static facts are kept.
constexpr uint32_t kAll = ~kStaticFetches;

struct Signal {
  const char* iface;
  const char* member;
  const char* detail;
  // Decides the meaning of defunct: 1 says the object is gone, 0 that it is alive again.
  int32_t detail1 = 0;
};

// A signal as an application's bridge sends it: (siiva{sv}) from a sender.
DBusMessage* makeSignal(const Signal& s, const char* childPath = nullptr) {
  DBusMessage* m = dbus_message_new_signal("/org/a11y/atspi/accessible/12", s.iface, s.member);
  // A bus would stamp the sender on delivery. Here it is set by hand, because the change
  // identifies its object by sender and path together.
  dbus_message_set_sender(m, ":1.42");
  DBusMessageIter it, variant, ref, props;
  dbus_message_iter_init_append(m, &it);
  const char* detail = s.detail;
  int32_t zero = 0;
  dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &detail);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &s.detail1);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &zero);
  // The variant carries either a reference to the child, as ChildrenChanged needs, or a plain
  // int32 0 as filler.
  if (childPath) {
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "(so)", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &ref);
    const char* bus = ":1.42";
    dbus_message_iter_append_basic(&ref, DBUS_TYPE_STRING, &bus);
    dbus_message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &childPath);
    // The struct is closed before the variant around it, which must hold exactly one complete
    // value.
    dbus_message_iter_close_container(&variant, &ref);
  } else {
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "i", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &zero);
  }
  dbus_message_iter_close_container(&it, &variant);
  // No properties are sent, but the empty array still has to be opened and closed for the body to
  // match its signature.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &props);
  dbus_message_iter_close_container(&it, &props);
  // The caller owns this reference and must unref it.
  return m;
}

// The three masks are what the object, the objects below it and its whole application forget. The
// trailing flags default to false, so a row spells them out only as far as the last one it sets.
struct Case {
  Signal signal;
  uint32_t fetches, subtree, application;
  bool geometry;
  bool focus = false;
  bool onlyStates = false;
  bool content = false;  ///< names from content above it may change too
};

TEST(AtspiEventsTest, EachEventForgetsWhatItMayHaveChanged) {
  const char* obj = "org.a11y.atspi.Event.Object";
  const char* win = "org.a11y.atspi.Event.Window";
  // A row reads from narrow to wide. For "showing", the object and its subtree forget kAll, while
  // the rest of the application forgets only states and extents. For an unknown event the first
  // two masks are 0, since kAll for the application already takes in the object and its subtree.
  const Case cases[] = {
      {{obj, "PropertyChange", "accessible-name"}, kAll, 0, 0, false},
      {{obj, "PropertyChange", "accessible-value"}, kAll, 0, 0, true, false, false, true},  // a scroll bar moves its content
      {{obj, "PropertyChange", "accessible-role"}, kAll, 0, 0, false},
      {{obj, "PropertyChange", "widget"}, 0, 0, 0, false},  // set as GTK makes an accessible
      {{obj, "PropertyChange", "renderer"}, 0, 0, 0, false},
      {{obj, "StateChanged", "checked"}, kState | kProps | kValue, 0, 0, false, false, false, true},
      // Qt 5 announces one tab of a switch: its siblings' states go too.
      {{obj, "StateChanged", "selected"}, kState | kProps | kValue, 0, 0, false, false, false, true},
      // A browser's disabled button offers no action.
      {{obj, "StateChanged", "enabled"}, kState | kProps | kValue | kActions, 0, 0, false},
      {{obj, "StateChanged", "focused"}, kState | kProps | kValue, 0, 0, false, true},
      {{obj, "StateChanged", "showing", 1}, kAll, kAll, kState | kExtents, true, false, true},
      {{obj, "StateChanged", "expanded"}, kAll, kAll, kState | kExtents, true, false, true},
      {{obj, "StateChanged", "defunct", 1}, kAll, kAll, kState | kExtents, true},
      {{obj, "StateChanged", "defunct", 0}, kAll, 0, 0, false},  // a cell just made comes alive
      {{obj, "BoundsChanged", ""}, kExtents, 0, 0, true},
      {{obj, "TextChanged", "insert"}, kText | kProps, 0, 0, true, false, false, true},
      {{obj, "TextCaretMoved", ""}, 0, 0, 0, false},
      {{obj, "SelectionChanged", ""}, kAll, kAll, 0, false, false, true, true},
      {{obj, "RowInserted", ""}, kAll, kAll, kState | kExtents, true},
      {{obj, "VisibleDataChanged", ""}, kAll, kAll, kState | kExtents, true, false, true},
      {{obj, "SomethingNew", ""}, 0, 0, kAll, true},  // unknown: everything
      {{win, "Activate", ""}, kState, 0, 0, false, true},
      {{win, "Move", ""}, kAll, 0, kState | kExtents, true},
      {{"org.a11y.atspi.Event.Focus", "Focus", ""}, kState, 0, 0, false, true},
      {{"org.a11y.atspi.Event.Document", "LoadComplete", ""}, 0, 0, kAll, true},
      {{"org.a11y.atspi.Event.Document", "AttributesChanged", ""}, kProps | kDocument, 0, 0, false},
      {{"org.a11y.atspi.Event.Document", "PageChanged", ""}, kAll, kAll, 0, true},
  };
  for (const auto& c : cases) {
    DBusMessage* m = makeSignal(c.signal);
    auto change = changeOfEvent(m);
    // Released before the checks, so a failing ASSERT cannot leak it. The change is read
    // afterwards and so must not point into the message.
    dbus_message_unref(m);
    // The label leaves out detail1, so both defunct rows print as "StateChanged:defunct".
    const std::string name = std::string(c.signal.member) + ":" + c.signal.detail;
    // Events that make nothing stale, such as TextCaretMoved, still yield a change, with empty
    // masks; only messages that are no such event at all yield none.
    ASSERT_TRUE(change) << name;
    EXPECT_EQ(change->object, (ObjectRef{":1.42", "/org/a11y/atspi/accessible/12"})) << name;
    EXPECT_EQ(change->fetches, c.fetches) << name;
    EXPECT_EQ(change->subtreeFetches, c.subtree) << name;
    EXPECT_EQ(change->busFetches, c.application) << name;
    EXPECT_EQ(change->geometry, c.geometry) << name;
    EXPECT_EQ(change->focus, c.focus) << name;
    EXPECT_EQ(change->onlyStates, c.onlyStates) << name;
    // Flags that few events set are worked out from the detail instead of taking a column in the
    // table.
    EXPECT_EQ(change->lastingToo, std::string(c.signal.detail) == "accessible-role") << name;
    EXPECT_EQ(change->aliveAgain, std::string(c.signal.detail) == "defunct" && c.signal.detail1 == 0) << name;
    EXPECT_EQ(change->gone, std::string(c.signal.detail) == "defunct" && c.signal.detail1 == 1) << name;
    EXPECT_EQ(change->content, c.content) << name;
    EXPECT_EQ(change->siblingsToo, std::string(c.signal.detail) == "selected") << name;
  }
}

// The signal comes from the parent, object 12, while the child, 99, travels in the variant. Both
// matter: the parent's list is stale and the child is named on its own.
TEST(AtspiEventsTest, AChildAddedOrRemovedIsNamed) {
  DBusMessage* m = makeSignal({"org.a11y.atspi.Event.Object", "ChildrenChanged", "remove"}, "/org/a11y/atspi/accessible/99");
  auto change = changeOfEvent(m);
  dbus_message_unref(m);
  ASSERT_TRUE(change);
  // A browser's paragraph holds its children's text.
  EXPECT_EQ(change->fetches, kChildren | kProps | kText);
  // ASSERT rather than EXPECT, as the next line dereferences the child.
  ASSERT_TRUE(change->child);
  EXPECT_EQ(change->child->path, "/org/a11y/atspi/accessible/99");
  EXPECT_TRUE(change->geometry);
}

TEST(AtspiEventsTest, OtherMessagesAndDeviceEventsAreNoChange) {
  DBusMessage* other = dbus_message_new_signal("/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                               "EventListenerRegistered");
  dbus_message_set_sender(other, ":1.1");
  // Its body is laid out like that of the accepted events, so the refusal has to come from the
  // interface.
  DBusMessage* mouse = makeSignal({"org.a11y.atspi.Event.Mouse", "Abs", ""});
  // The interface and member are those of a real state change, but this is a method call: the
  // names alone must not be enough.
  DBusMessage* call = dbus_message_new_method_call(":1.42", "/", "org.a11y.atspi.Event.Object", "StateChanged");
  for (DBusMessage* m : {other, mouse, call}) {
    // The member name belongs to the message, so it is printed before the unref.
    EXPECT_FALSE(changeOfEvent(m)) << dbus_message_get_member(m);
    dbus_message_unref(m);
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
