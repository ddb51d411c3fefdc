#include "main/frame/acting_commands.h"

#include <functional>

#include "main/ax/primitives.h"
#include "main/binding/target_validation.h"
#include "main/frame/request_fields.h"
#include "main/input/front_app.h"
#include "main/input/keyboard_text.h"
#include "main/input/press_set_text.h"
#include "main/observe/snapshot.h"
#include "main/semantic/state_polling.h"
#include "platform/platform.h"

namespace tamsel {

namespace {

Json typeOrInsert(bool insert, platform::Pid pid, const std::string& text) {
  if (insert) {
    // An empty result means the insertion did not take place, and the text is typed instead.
    if (std::optional<Json> inserted = input::insertText(pid, text)) return *inserted;
  }
  input::typeText(pid, text);
  return Json{{"method", "typed"}};
}

/// Typing and keys go to the focused element: the target is checked with
/// neither element nor point, after raising the bound window when the
/// command brings the application to the front. What can be refused
/// without the application in front is refused before it is activated.
Json focusedAction(const Request& r, const std::function<Json()>& action) {
  // Keys for a process that is not running reach no one.
  input::requireRunning(r.pid);
  if (boolField(r.json, "activate", false)) {
    binding::refuseDeadToken(r.json);
    return input::inFront(r.pid, r.windowTitle, r.restoreFront, true, [&] {
      binding::raiseBoundWindow(r.json);
      binding::validateTarget(r.json, r.pid, std::nullopt, std::nullopt);
      return action();
    });
  }
  binding::validateTarget(r.json, r.pid, std::nullopt, std::nullopt);
  return action();
}

}  // namespace

Json setTextCommand(const Request& r) {
  const int64_t id = integerField(r.json, "element", -1);
  const std::optional<long long> observation = optionalIntegerField(r.json, "observationId");
  const std::string text = stringField(r.json, "text");
  Json reply = input::setText(r.pid, id, observation, text, r.json);
  const std::string method = reply.value("method", "");
  if (method != "value" && method != "typed") return reply;
  platform::Element e;
  try {
    e = observe::element(r.pid, id, observation);
  } catch (const Failure&) {
    return reply;
  }
  // Typed keys are handled after they arrive, and a browser shows its
  // field's text a frame later still: a typed text is awaited briefly.
  constexpr double kTypedSettleSeconds = 0.5, kTypedSampleSeconds = 0.03;
  const double until = method == "typed" ? platform::clock().uptime() + kTypedSettleSeconds : 0;
  const bool verified = semantic::pollState(until, kTypedSampleSeconds, semantic::valueSetProbe(e, text)) == true;
  reply["delivery"] = verified ? "delivered_verified" : "delivered_unverified";
  return reply;
}

Json typeCommand(const Request& r) {
  const bool insert = boolField(r.json, "insert", true);
  const std::string text = stringField(r.json, "text");
  return focusedAction(r, [&] { return typeOrInsert(insert, r.pid, text); });
}

Json keyCommand(const Request& r) {
  const std::vector<std::string> keys = stringsField(r.json, "keys");
  input::keyChord(keys);
  return focusedAction(r, [&] { return input::key(r.pid, keys); });
}

}  // namespace tamsel
