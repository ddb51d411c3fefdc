// The toolkit events that keep held facts true, and the facts each one makes stale.
#include "platform/linux/atspi/events.h"

#include <cstring>

namespace tamsel::linuxdesk {
namespace {

constexpr char kEventPrefix[] = "org.a11y.atspi.Event.";
constexpr uint32_t kAllFacts = ~kStaticFetches;

// States whose change shows, hides or moves other objects: a page, a row
// or a menu that opens or closes takes its content with it, and GTK does
// not announce each descendant's own change.
bool movesOthers(const std::string& state) {
  static const char* const kStates[] = {"showing",  "visible",  "expanded", "collapsed", "expandable",
                                        "defunct",  "iconified", "modal",   "manages-descendants"};
  for (const char* s : kStates) {
    if (state == s) return true;
  }
  return false;
}

std::string firstString(DBusMessage* m) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return "";
  const char* s = nullptr;
  dbus_message_iter_get_basic(&it, &s);
  return s ? s : "";
}

// The event's first number (detail1: a state's new value).
int32_t firstNumber(DBusMessage* m) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it) || !dbus_message_iter_next(&it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32) {
    return -1;
  }
  int32_t v = 0;
  dbus_message_iter_get_basic(&it, &v);
  return v;
}

// The event's variant (its fourth argument).
bool variantOf(DBusMessage* m, DBusMessageIter* v) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return false;
  for (int i = 0; i < 3; ++i) {
    if (!dbus_message_iter_next(&it)) return false;
  }
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) return false;
  dbus_message_iter_recurse(&it, v);
  return true;
}

// The rectangle of a bounds-changed event: (iiii).
std::optional<std::array<int32_t, 4>> variantRect(DBusMessage* m) {
  DBusMessageIter v, fields;
  if (!variantOf(m, &v) || dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRUCT) return std::nullopt;
  dbus_message_iter_recurse(&v, &fields);
  std::array<int32_t, 4> r{};
  for (int i = 0; i < 4; ++i) {
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32) return std::nullopt;
    dbus_message_iter_get_basic(&fields, &r[i]);
    dbus_message_iter_next(&fields);
  }
  return r;
}

// The object in the event's variant (a child added or removed).
std::optional<ObjectRef> variantObject(DBusMessage* m) {
  DBusMessageIter v;
  if (!variantOf(m, &v)) return std::nullopt;
  ObjectRef ref;
  if (!readObjectRef(&v, &ref) || ref.isNull()) return std::nullopt;
  return ref;
}

// Everything of the application: what the event means is not known.
void unknown(EventChange& c) {
  c.busFetches = kAllFacts;
  c.geometry = true;
}

void objectEvent(const std::string& member, const std::string& detail, DBusMessage* m, EventChange& c) {
  if (member == "ChildrenChanged") {
    // A browser's text holds its children's (a paragraph's static text
    // replaced is announced as a child removed and one added).
    c.fetches = kChildren | kProps | kText;
    c.child = variantObject(m);
    c.geometry = true;
  } else if (member == "PropertyChange") {
    // GTK 3 sets an accessible's widget and a cell's renderer as it makes
    // them (within the child list that names them, before any read of
    // theirs); a widget that goes also makes its accessible defunct.
    if (detail == "widget" || detail == "renderer") return;
    c.fetches = kAllFacts;
    // A scroll bar's value moves the content it scrolls.
    if (detail == "accessible-value" || detail == "accessible-parent") c.geometry = true;
    if (detail == "accessible-parent") c.newParent = variantObject(m);
    c.content = detail == "accessible-value";
    c.lastingToo = detail == "accessible-role";
  } else if (member == "StateChanged") {
    if (detail == "defunct" && firstNumber(m) == 0) {
      // An object comes alive (GTK 3 announces each tree view cell a child
      // list creates, after the list that names it): nothing else changed.
      c.fetches = kAllFacts;
      c.aliveAgain = true;
    } else if (movesOthers(detail)) {
      c.fetches = kAllFacts;
      c.subtreeFetches = kAllFacts;
      c.busFetches = kState | kExtents;
      c.geometry = true;
      c.onlyStates = detail != "defunct";
      c.gone = detail == "defunct" && firstNumber(m) == 1;
    } else {
      c.fetches = kState | kProps | kValue;
      c.content = detail == "selected" || detail == "checked";
      c.siblingsToo = detail == "selected";
      // A browser's disabled button offers no action, its enabled one a press.
      if (detail == "enabled" || detail == "sensitive" || detail == "editable") c.fetches |= kActions;
      c.focus = detail == "focused" || detail == "active";
      // Qt 5 offers no actions on a disabled object.
      if (detail == "enabled" || detail == "sensitive") c.fetches |= kActions;
    }
  } else if (member == "BoundsChanged" || member == "TextBoundsChanged") {
    c.fetches = kExtents;
    c.geometry = true;
    if (member == "BoundsChanged") c.bounds = variantRect(m);
  } else if (member == "TextChanged") {
    c.fetches = kText | kProps;
    c.geometry = true;
    c.content = true;
  } else if (member == "TextCaretMoved" || member == "TextSelectionChanged") {
    // Neither the caret nor the text's own selection is read.
  } else if (member == "AttributesChanged" || member == "TextAttributesChanged") {
    c.fetches = kProps | kDocument;
  } else if (member == "SelectionChanged" || member == "ActiveDescendantChanged") {
    c.fetches = kAllFacts;
    c.content = true;
    c.subtreeFetches = kAllFacts;
    c.onlyStates = true;
  } else if (member.starts_with("Row") || member.starts_with("Column") || member == "ModelChanged" ||
             member == "VisibleDataChanged") {
    c.fetches = kAllFacts;
    c.subtreeFetches = kAllFacts;
    c.busFetches = kState | kExtents;
    c.geometry = true;
    c.onlyStates = member == "VisibleDataChanged";
  } else {
    unknown(c);
  }
}

}  // namespace

std::optional<EventChange> changeOfEvent(DBusMessage* m) {
  if (!m || dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return std::nullopt;
  const char* iface = dbus_message_get_interface(m);
  const char* member = dbus_message_get_member(m);
  const char* sender = dbus_message_get_sender(m);
  const char* path = dbus_message_get_path(m);
  if (!iface || !member || !sender || !path || std::strncmp(iface, kEventPrefix, std::strlen(kEventPrefix)) != 0) {
    return std::nullopt;
  }
  const std::string kind = iface + std::strlen(kEventPrefix);
  EventChange c;
  c.object = ObjectRef{sender, path};
  const std::string name = member, detail = firstString(m);
  if (kind == "Object") {
    objectEvent(name, detail, m, c);
  } else if (kind == "Window") {
    if (name == "Activate" || name == "Deactivate") {
      c.fetches = kState;
      c.focus = true;
    } else {
      c.fetches = kAllFacts;
      c.busFetches = kState | kExtents;
      c.geometry = true;
    }
  } else if (kind == "Document") {
    if (name == "AttributesChanged") {
      c.fetches = kProps | kDocument;
    } else if (name == "PageChanged" || name == "ContentChanged") {
      c.fetches = kAllFacts;
      c.subtreeFetches = kAllFacts;
      c.geometry = true;
    } else {
      // A page loaded, reloaded or stopped: what took the old one's place
      // is not announced.
      unknown(c);
    }
  } else if (kind == "Focus") {
    c.fetches = kState;
    c.focus = true;
  } else if (kind == "Mouse" || kind == "Keyboard") {
    return std::nullopt;  // device events change nothing the walk reads
  } else {
    unknown(c);
  }
  return c;
}

const std::vector<std::string>& keptEventNames() {
  // Whole classes: every application handles each registration as it
  // arrives, and thirty of them cost it milliseconds.
  // A browser announces a page loaded (document:) and not the new document
  // taking the old one's place.
  static const std::vector<std::string> kNames{"object:", "window:", "focus:", "document:"};
  return kNames;
}

const std::vector<std::string>& keptEventMatchRules() {
  static const std::vector<std::string> kRules{
      "type='signal',interface='org.a11y.atspi.Event.Object'",
      "type='signal',interface='org.a11y.atspi.Event.Window'",
      "type='signal',interface='org.a11y.atspi.Event.Focus'",
      "type='signal',interface='org.a11y.atspi.Event.Document'",
  };
  return kRules;
}

}  // namespace tamsel::linuxdesk
