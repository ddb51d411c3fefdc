// Typing by insertion: text put in at an editable text's caret, replacing its selection, as typed keys would.
#include "platform/linux/atspi/text_insertion.h"

#include <algorithm>

#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/input/key_routes.h"

namespace tamsel::linuxdesk {
namespace {

int32_t codePointCount(const std::string& utf8) {
  int32_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xc0) != 0x80;
  return n;
}

int32_t utf16Count(const std::string& utf8) {
  int32_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xc0) != 0x80 ? ((c & 0xf8) == 0xf0 ? 2 : 1) : 0;
  return n;
}

bool succeeded(const Reply& r) {
  auto ok = replyBool(r);
  return r.ok() && ok && *ok;
}

}  // namespace

AXStatus insertAtCaret(ObjectReader& reader, const ObjectRef& obj, const std::string& text, int t) {
  auto& bus = AtspiBus::instance();
  auto pid = reader.pidOfBus(obj.bus, t);
  const KeyRoutes routes = keyRoutesFor(pid ? processToolkit(*pid) : linuxdesk::Toolkit::Other);
  Call caretCall(obj, kIfaceProperties, "Get");
  caretCall.str(kIfaceText).str("CaretOffset");
  PendingCall caretPending = bus.send(std::move(caretCall), t);
  Call selectionCall(obj, kIfaceText, "GetSelection");
  selectionCall.i32(0);
  PendingCall selectionPending = bus.send(std::move(selectionCall), t);
  Reply caretReply = caretPending.wait();
  Reply selectionReply = selectionPending.wait();
  auto caret = replyVariant(caretReply);
  if (!caretReply.ok())
    return static_cast<AXStatus>(
        statusForError(caretReply.errorName(), platform::code(AXStatus::CannotComplete)));
  if (!caret || !caret->i) return AXStatus::Failure;
  int32_t at = static_cast<int32_t>(*caret->i);
  bool deleted = false;
  if (at < 0) at = 0;
  // No selection answers an error or an empty range; either way nothing is replaced.
  if (auto range = replyInts(selectionReply); range && range->size() == 2 && (*range)[0] != (*range)[1]) {
    int32_t start = std::min((*range)[0], (*range)[1]), end = std::max((*range)[0], (*range)[1]);
    Call del(obj, kIfaceEditableText, "DeleteText");
    del.i32(start).i32(end);
    if (!succeeded(bus.call(std::move(del), t))) return AXStatus::Failure;
    at = start;
    deleted = true;
  }
  // The length counts what the toolkit's own insertion counts: Qt's text
  // units, GTK's bytes.
  const int32_t units = routes.utf16Offsets ? utf16Count(text) : codePointCount(text);
  const int32_t length = routes.utf16Offsets ? units : static_cast<int32_t>(text.size());
  Call insert(obj, kIfaceEditableText, "InsertText");
  insert.i32(at).str(text).i32(length);
  Reply r = bus.call(std::move(insert), t);
  // The selection is gone already: the field changed, only not as asked.
  if (deleted && !succeeded(r)) return AXStatus::CannotComplete;
  if (!r.ok())
    return static_cast<AXStatus>(
        statusForError(r.errorName(), platform::code(AXStatus::AttributeUnsupported)));
  if (!succeeded(r)) return AXStatus::Failure;
  // The caret follows the text, as after typing; toolkits differ in whether they move it.
  Call move(obj, kIfaceText, "SetCaretOffset");
  move.i32(at + units);
  bus.call(std::move(move), t);
  return AXStatus::Success;
}

}  // namespace tamsel::linuxdesk
