/*
 * Sends text and key chords to one process, either as keyboard events posted to its pid or as a
 * write to the focused element's selected text. Text paths first pass requireFocusNotSecure, which
 * refuses a password field, a silent application with a dialog, and a focus that could not be
 * read. insertText tries the write and answers none when it did not take, so that its caller can
 * fall back to typeText. typeText and key send their events through a KeyPoster, whose memory of
 * earlier events decides whether a missing route means nothing was delivered or an uncertain
 * outcome.
 */
#include "main/input/keyboard_text.h"

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/ax/unicode_text.h"
#include "main/frame/failure.h"
#include "main/frame/unanswered_calls.h"
#include "main/input/modal_press.h"
#include "platform/platform.h"

namespace tamsel::input {

using platform::KeyEvent;
using platform::KeyPost;
using platform::Pid;

// Looked up with lower-cased names. Aliases share a code: "return" and "enter" are both 36,
// "delete" and "backspace" both 51. Code 0 is a real key ("a"), so it cannot stand for "no key".
const std::map<std::string, uint16_t> KEYCODES = {
    {"a", 0},          {"s", 1},       {"d", 2},        {"f", 3},
    {"h", 4},          {"g", 5},       {"z", 6},        {"x", 7},
    {"c", 8},          {"v", 9},       {"b", 11},       {"q", 12},
    {"w", 13},         {"e", 14},      {"r", 15},       {"y", 16},
    {"t", 17},         {"1", 18},      {"2", 19},       {"3", 20},
    {"4", 21},         {"6", 22},      {"5", 23},       {"=", 24},
    {"9", 25},         {"7", 26},      {"-", 27},       {"8", 28},
    {"0", 29},         {"]", 30},      {"o", 31},       {"u", 32},
    {"[", 33},         {"i", 34},      {"p", 35},       {"return", 36},
    {"enter", 36},     {"l", 37},      {"j", 38},       {"'", 39},
    {"k", 40},         {";", 41},      {"\\", 42},      {",", 43},
    {"/", 44},         {"n", 45},      {"m", 46},       {".", 47},
    {"tab", 48},       {"space", 49},  {"`", 50},       {"delete", 51},
    {"backspace", 51}, {"escape", 53}, {"esc", 53},     {"forwarddelete", 117},
    {"home", 115},     {"end", 119},   {"pageup", 116}, {"pagedown", 121},
    {"left", 123},     {"right", 124}, {"down", 125},   {"up", 126},
    {"f1", 122},       {"f2", 120},    {"f3", 99},      {"f4", 118},
    {"f5", 96},
};

const std::map<std::string, uint64_t> MODIFIERS = {
    {"cmd", platform::kFlagCommand},     {"command", platform::kFlagCommand},
    {"shift", platform::kFlagShift},     {"alt", platform::kFlagOption},
    {"option", platform::kFlagOption},   {"ctrl", platform::kFlagControl},
    {"control", platform::kFlagControl}, {"fn", platform::kFlagFunction},
};

namespace {

constexpr const char* kSecureMessage = "the focused field is a password field";
constexpr const char* kNotShownMessage =
    "the field changed but does not show the text; observe before continuing";
constexpr const char* kNoRouteMessage =
    "no route delivers keys to this application alone; nothing was changed";
constexpr const char* kNoRouteLaterMessage =
    "no route delivers keys to this application alone; observe before continuing";
constexpr const char* kWindowChangedMessage =
    "another window of the application took the keys, typing stopped; observe before continuing";

// None both when nothing has the focus and when the read got no answer, so none alone does not
// prove that the focus is harmless.
std::optional<platform::Element> focusedElement(Pid pid) {
  return ax::elementOf(ax::attr(ax::appElement(pid), "AXFocusedUIElement"));
}

bool isSecureSubrole(const platform::Element& e) { return ax::string(e, "AXSubrole") == "AXSecureTextField"; }

/// Posts one event, tracking whether anything went out yet; a refusal ends
/// the operation: not delivered while nothing went out, uncertain after.
class KeyPoster {
 public:
  explicit KeyPoster(Pid pid) : pid_(pid) {}

  /// `typed`: the characters that went out before this event, told when it
  /// stops the typing.
  void post(const KeyEvent& event, size_t typed = 0) {
    switch (platform::input().postKeyboardEvent(pid_, event)) {
      case KeyPost::Posted:
        posted_ = true;
        return;
      case KeyPost::Failed:
        throw fail("EVENT_FAILED");
      case KeyPost::NoRoute:
        if (posted_) throw uncertain("EVENT_FAILED", kNoRouteLaterMessage, Json{{"typedCharacters", typed}});
        throw undelivered("EVENT_FAILED", kNoRouteMessage);
      case KeyPost::WindowChanged:
        throw uncertain("ACTION_UNCERTAIN", kWindowChangedMessage, Json{{"typedCharacters", typed}});
    }
  }

 private:
  Pid pid_;
  // Set by the first event that goes out and not reset, so each operation needs a poster of its
  // own.
  bool posted_ = false;
};

// Counts every unit except low surrogates (0xDC00 to 0xDFFF), so a surrogate pair counts once: the
// units 0x0061 0xD83D 0xDE00 give 2.
size_t codePoints(const std::u16string& units) {
  size_t n = 0;
  for (char16_t u : units) n += (u & 0xFC00) != 0xDC00;
  return n;
}

bool holdsTypingFallbackCharacter(const std::string& text) {
  return text.find_first_of("\r\n\t") != std::string::npos;
}

}  // namespace

void requireFocusNotSecure(Pid pid) {
  std::optional<platform::Element> focused = focusedElement(pid);
  if (focused && isSecureSubrole(*focused)) throw fail("SECURE_FIELD", kSecureMessage);
  // Comes before the general timeout check so that a silent application showing a second window is
  // refused with the message naming that window.
  refuseKeysWhileSilent(pid);
  // Unread, the focus may be a password field: nothing is typed blind.
  if (ax::requestReads().timedOut) throw unansweredBeforeChange();
}

// The focus is checked once, before the first chunk; after that `continues` ties the later chunks
// to the window that got the first.
void typeText(Pid pid, const std::string& text) {
  requireFocusNotSecure(pid);
  KeyPoster poster(pid);
  size_t typed = 0;
  bool first = true;
  for (const std::u16string& chunk : text::utf16Chunks(text, TYPE_CHUNK_UNITS)) {
    KeyEvent down;
    // The characters travel in `unicode`; the code is only a filler here, although KEYCODES gives
    // 0 to "a".
    down.keyCode = 0;
    down.down = true;
    down.unicode = chunk;
    // Every chunk after the first goes where the first went, or nowhere.
    down.continues = !first;
    first = false;
    poster.post(down, typed);
    KeyEvent up = down;
    up.down = false;
    poster.post(up, typed);
    // Added only once both events of the chunk are out. With chunks of 16, 16 and 8 plain letters,
    // a refusal at the third reports 32 typed characters.
    typed += codePoints(chunk);
    platform::clock().sleep(TYPE_CHUNK_PAUSE_SECONDS);
  }
}

KeyChord keyChord(const std::vector<std::string>& keys) {
  KeyChord chord;
  // Optional rather than 0 when unset, because 0 is the code of "a". {"Cmd", "A"} gives the
  // command flag, code 0 and typesCharacter true.
  std::optional<uint16_t> code;
  for (const std::string& k : keys) {
    const std::string name = text::lower(k);
    if (auto m = MODIFIERS.find(name); m != MODIFIERS.end()) {
      chord.flags |= m->second;
    } else if (auto c = KEYCODES.find(name); c != KEYCODES.end()) {
      // A later key replaces the code but does not clear typesCharacter: {"a", "return"} presses
      // 36 and still gets the password check.
      code = c->second;
    } else {
      throw fail("KEY_UNKNOWN", name);
    }
    // A character key may type into the field; named keys alone do not.
    if (name == "space" || text::length(name) == 1) chord.typesCharacter = true;
  }
  // Reached with an empty list or with modifiers alone, such as {"cmd", "shift"}.
  if (!code) throw fail("KEY_MISSING", "a key besides modifiers");
  chord.code = *code;
  return chord;
}

Json key(Pid pid, const std::vector<std::string>& keys) {
  // Names are resolved before the application is consulted, so a bad name fails without a read or
  // an event.
  const KeyChord chord = keyChord(keys);
  if (chord.typesCharacter) {
    requireFocusNotSecure(pid);
  } else {
    // Named keys such as "tab" or "return" skip the password check and so work in a password
    // field, but they too are held back from an application stuck in a dialog.
    refuseKeysWhileSilent(pid);
  }

  KeyPoster poster(pid);
  KeyEvent down;
  down.keyCode = chord.code;
  down.down = true;
  down.flags = chord.flags;
  poster.post(down);
  KeyEvent up = down;
  up.down = false;
  poster.post(up);
  return Json::object();
}

std::optional<Json> insertText(Pid pid, const std::string& text) {
  requireFocusNotSecure(pid);
  if (text.empty() || holdsTypingFallbackCharacter(text)) return std::nullopt;
  // Read again because the check above hands back no element. If the focus has moved to a password
  // field since, none is answered and nothing is written.
  std::optional<platform::Element> focused = focusedElement(pid);
  if (!focused || isSecureSubrole(*focused)) return std::nullopt;
  if (!ax::settable(*focused, "AXSelectedText")) return std::nullopt;
  // The old value is needed to tell afterwards whether the write did anything, so a field without
  // a readable string value is left to typing.
  std::optional<platform::Value> before = ax::attr(*focused, "AXValue");
  if (!before || !before->isString()) return std::nullopt;

  ax::write(*focused, "AXSelectedText", platform::Value(text));

  // The write's own result is not consulted; the value read back decides. If it cannot be read,
  // the text may already be in the field, and answering none would let the caller type it a second
  // time.
  std::optional<platform::Value> after = ax::attr(*focused, "AXValue");
  if (!after || !after->isString()) throw uncertain("ACTION_UNCERTAIN", kNotShownMessage);
  // An unchanged value is taken as a field that ignored the write, which leaves the text to
  // typing.
  if (*after->asString() == *before->asString()) return std::nullopt;
  // The selection may be anywhere, so the text is searched for in the whole value. A field that
  // reformats "1234" to "1,234" has changed without containing it and ends as uncertain.
  if (after->asString()->find(text) != std::string::npos) {
    return Json{{"method", "inserted"}, {"delivery", "delivered_verified"}};
  }
  throw uncertain("ACTION_UNCERTAIN", kNotShownMessage);
}

}  // namespace tamsel::input
