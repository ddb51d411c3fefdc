/*
 * Routes a parsed request to the operation it names. Control enters at handle, which decides
 * whether the run needs the front-keeping wrapper, then passes to dispatch, which reads the common
 * fields into a Request and looks the command up in the table. Each row reads its own remaining
 * fields, with defaults, and turns the operation's result into the reply map. Errors are not
 * caught here: they pass as exceptions through dispatch and handle to the caller.
 */
#include "main/frame/dispatch.h"

#include "main/apps/running_apps.h"
#include "main/apps/window_capture.h"
#include "main/apps/window_list.h"
#include "main/binding/find_text.h"
#include "main/binding/target_resolution.h"
#include "main/frame/acting_commands.h"
#include "main/frame/failure.h"
#include "main/frame/identity.h"
#include "main/frame/permissions.h"
#include "main/frame/request_fields.h"
#include "main/input/front_app.h"
#include "main/input/pointer_events.h"
#include "main/input/press_set_text.h"
#include "main/observe/observe.h"
#include "main/observe/settle.h"
#include "main/observe/snapshot.h"

namespace tamsel {

const std::set<std::string> BACKGROUND_COMMANDS = {"press",         "semantic", "setText",
                                                   "scrollElement", "type",     "key"};

namespace {

// Rows are lambdas that capture nothing, so what a command needs must come from its Request. A new
// command that should leave the user's front application alone also needs its name in
// BACKGROUND_COMMANDS.
std::map<std::string, CommandHandler> buildCommandTable() {
  return {
      // --- frame: permissions and identity ---
      {"permissions", [](const Request&) { return permissions(); }},
      {"requestPermission", [](const Request& r) { return requestPermission(stringField(r.json, "kind")); }},
      {"identity", [](const Request&) { return identity(); }},

      // --- applications and windows: "apps", "discover", "windows", "capture" ---
      {"apps", [](const Request&) { return apps::listApps(); }},
      {"windows",
       [](const Request& r) {
         return Json{{"windows", apps::cgWindows(r.pid)}};
       }},
      {"capture",
       [](const Request& r) {
         return apps::capture(integerField(r.json, "windowId", 0), stringField(r.json, "path"));
       }},

      // --- observation: "observe", "settle", "menuForKeys" ---
      {"observe",
       [](const Request& r) {
         observe::ObserveOptions options(r.json);
         // A missing "until", or one that is not an object, gives a single plain observation
         // instead of an error.
         if (auto until = objectField(r.json, "until")) return observe::observeUntil(r.pid, options, *until);
         return observe::observe(r.pid, options);
       }},
      {"settle",
       [](const Request& r) {
         // "windowId" stays optional here, so the operation can tell a missing window from window
         // 0.
         return observe::settle(r.pid, optionalIntegerField(r.json, "windowId"),
                                integerField(r.json, "budgetMs", 800),
                                integerField(r.json, "intervalMs", 80));
       }},

      // --- binding: "target", "elementTarget", "find" ---
      {"target",
       [](const Request& r) {
         std::optional<double> x = optionalNumberField(r.json, "x"), y = optionalNumberField(r.json, "y");
         std::optional<platform::Point> point;
         // A point needs both coordinates: with "x" alone the target is resolved as if no point
         // had been given, not at (x, 0).
         if (x && y) point = platform::Point{*x, *y};
         return binding::target(r.pid, point, optionalIntegerField(r.json, "windowId"),
                                boolField(r.json, "includeContext", false));
       }},
      {"elementTarget",
       [](const Request& r) {
         // The element is looked up first, and the binding is then made from that element, not
         // from a point. A missing "element" becomes -1.
         platform::Element e = observe::element(r.pid, integerField(r.json, "element", -1),
                                                optionalIntegerField(r.json, "observationId"));
         return binding::bindTarget(e, r.pid, optionalIntegerField(r.json, "windowId"),
                                    boolField(r.json, "includeContext", false));
       }},
      {"find", [](const Request& r) { return binding::findText(r.pid, stringField(r.json, "text")); }},

      // --- input: "press", "setText", "type", "key", "click", "scroll",
      //     "activate", "restoreFront", "idle" ---
      {"press",
       [](const Request& r) {
         return input::press(r.pid, integerField(r.json, "element", -1),
                             optionalIntegerField(r.json, "observationId"), r.json);
       }},
      {"setText", setTextCommand},
      {"type", typeCommand},
      {"key", keyCommand},
      {"click",
       [](const Request& r) {
         // A bare click request means one left click at (0, 0), so callers have to send the
         // coordinates themselves.
         return input::click(r.pid, numberField(r.json, "x", 0), numberField(r.json, "y", 0),
                             stringField(r.json, "button", "left"), integerField(r.json, "count", 1),
                             r.windowTitle, r.restoreFront, r.json);
       }},
      {"scroll",
       [](const Request& r) {
         return input::scroll(r.pid, numberField(r.json, "x", 0), numberField(r.json, "y", 0),
                              integerField(r.json, "dy", -3), r.windowTitle, r.restoreFront);
       }},
      {"activate",
       [](const Request& r) {
         // The operation's result is not reported, so success is an empty object, which keeps the
         // reply a map.
         input::activate(r.pid, r.windowTitle);
         return Json::object();
       }},
      {"restoreFront",
       [](const Request& r) {
         return Json{{"restored", input::giveFrontBack(r.pid, pidField(r.json, "from"))}};
       }},
      {"idle",
       [](const Request&) {
         return Json{{"seconds", input::userIdleSeconds()}};
       }},

      // --- semantic actions: "semantic", "scrollElement" ---
  };
}

}  // namespace

// Built on the first call and kept for the life of the process. Initialising a function-local
// static is thread-safe and avoids depending on the order in which other files' globals are built.
const std::map<std::string, CommandHandler>& commandTable() {
  static const std::map<std::string, CommandHandler> table = buildCommandTable();
  return table;
}

Json handle(const Json& request) {
  std::string cmd = stringField(request, "cmd");
  // A request that asks to "activate" wants the target in front, so wrapping it would work against
  // it. For example, "key" alone goes through the wrapper with a 100 ms default watch, while "key"
  // with "activate": true, or "click" either way, goes straight to dispatch.
  if (!BACKGROUND_COMMANDS.count(cmd) || boolField(request, "activate", false)) return dispatch(request);
  // The lambda holds the request by reference, so it may only run while this call lasts.
  return input::keepingUserFront(pidField(request),
                                 integerField(request, "frontWatchMs", FRONT_WATCH_MS_DEFAULT),
                                 [&] { return dispatch(request); });
}

Json dispatch(const Json& request) {
  // Request refers to the caller's JSON and doesn't copy it, so a handler must not keep the
  // Request after returning.
  Request r{request, stringField(request, "cmd"), pidField(request),
            optionalStringField(request, "windowTitle"), boolField(request, "restoreFront", false)};
  const auto& table = commandTable();
  auto row = table.find(r.cmd);
  if (row == table.end()) throw fail("UNKNOWN_COMMAND", r.cmd);
  return row->second(r);
}

}  // namespace tamsel
