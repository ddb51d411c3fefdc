/*
 * Turns the JSON for an application, a tree node or a window-list entry into the matching spec
 * struct. node(), app() and extraWindow() first reject unknown keys, then copy the keys that are
 * present and leave defaults for the rest. app() uses node() for its menu bars and windows, node()
 * calls itself for children, and both give their scripted keys to scripting(). That can lead back
 * here, since a scripted effect may add nodes or launch an application. A location string grows
 * along the way so that an error can say where it arose.
 */
#include "platform/sim/scene_read_apps.h"

#include "platform/sim/scene_read_behaviours.h"
#include "platform/sim/scene_read_values.h"

namespace tamsel::sim::scene_read {

// Only "role" is required. The recursion goes as deep as the "children" arrays nest, and an error
// anywhere below abandons the whole tree.
NodeSpec node(const json& j, const std::string& where) {
  allowKeys(j, where, {"role",         "name",         "subrole",    "title",      "value",   "frame",
                       "windowNumber", "pid",          "attributes", "settable",   "actions", "children",
                       "errors",       "actionErrors", "writes",     "on",         "onWrite", "overrides",
                       "cost",         "hung",         "pidError",   "scrollRange"});
  NodeSpec n;
  if (!j.contains("role")) bad(where, "missing \"role\"");
  n.role = str(j["role"], where + ".role");
  // Once the name is known, later errors carry it: "windows[0]" becomes "windows[0] (Save)", and
  // its children are then reported as "windows[0] (Save).children[0]". Errors in role or name
  // themselves use the bare location.
  std::string at = where;
  if (j.contains("name")) {
    n.name = str(j["name"], where + ".name");
    at = where + " (" + n.name + ")";
  }
  if (j.contains("subrole")) n.subrole = str(j["subrole"], at + ".subrole");
  if (j.contains("title")) n.title(text(j["title"], at + ".title"));
  if (j.contains("value")) n.value(value(j["value"], at + ".value"));
  if (j.contains("frame")) n.frame = rect(j["frame"], at + ".frame");
  if (j.contains("windowNumber")) n.windowNumber = integer(j["windowNumber"], at + ".windowNumber");
  if (j.contains("pid")) n.ownerPid = pid(j["pid"], at + ".pid");
  if (j.contains("attributes")) {
    const json& a = j["attributes"];
    if (!a.is_object()) bad(at + ".attributes", "expected an object");
    for (auto it = a.begin(); it != a.end(); ++it)
      n.attributes[it.key()] = value(it.value(), at + ".attributes." + it.key());
  }
  // These names are inserted into what the spec already holds, while "actions" below replaces its
  // list outright.
  if (j.contains("settable"))
    for (const std::string& s : strings(j["settable"], at + ".settable")) n.settable.insert(s);
  if (j.contains("actions")) n.actions = strings(j["actions"], at + ".actions");
  if (j.contains("children")) {
    const json& c = j["children"];
    if (!c.is_array()) bad(at + ".children", "expected an array of nodes");
    // Children are appended in array order, each with its index in the location.
    for (size_t i = 0; i < c.size(); ++i)
      n.children.push_back(node(c[i], at + ".children[" + std::to_string(i) + "]"));
  }
  // The whole object can be passed because scripting() looks up only its own keys. For a node
  // these include "cost" and "hung".
  scripting(j, at, n);
  // Semantic actions: a scroll bar's range in points.
  if (j.contains("scrollRange")) n.scrollRange = num(j["scrollRange"], at + ".scrollRange");
  return n;
}

namespace {

// Matches the exact lower-case spelling, so "Regular" is an error. The function has no return
// after bad(), so it depends on bad() never returning.
platform::ActivationPolicy policy(const json& j, const std::string& where) {
  std::string p = str(j, where);
  if (p == "regular") return platform::ActivationPolicy::Regular;
  if (p == "accessory") return platform::ActivationPolicy::Accessory;
  if (p == "prohibited") return platform::ActivationPolicy::Prohibited;
  bad(where, "expected \"regular\", \"accessory\" or \"prohibited\"");
}

}  // namespace

// Only "pid" is required. Element-like keys such as "attributes", "settable" and "actions" go to
// a.root, the application's own element; facts such as "hung" and "callCost" stay on the AppSpec.
AppSpec app(const json& j, const std::string& where) {
  allowKeys(j, where,
            {"pid",        "name",      "bundleId",      "bundlePath",   "executablePath",  "policy",
             "terminated", "hung",      "batchFails",    "callCost",     "keysUnreachable", "attributes",
             "windows",    "menuBar",   "extrasMenuBar", "focused",      "focusedWindow",   "mainWindow",
             "settable",   "actions",   "errors",        "actionErrors", "writes",          "on",
             "onWrite",    "overrides", "pidError"});
  AppSpec a;
  if (!j.contains("pid")) bad(where, "missing \"pid\"");
  // The pid is read before the other values because the location for all later errors is built
  // from it, for example "apps[0] (pid 42).policy".
  a.pid = pid(j["pid"], where + ".pid");
  std::string at = where + " (pid " + std::to_string(a.pid) + ")";
  // An absent key leaves the optional alone, so a scene can describe an application that lacks a
  // name or a bundle id.
  auto optStr = [&](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = str(j[key], at + "." + key);
  };
  optStr("name", a.name);
  optStr("bundleId", a.bundleId);
  optStr("bundlePath", a.bundlePath);
  optStr("executablePath", a.executablePath);
  // The name doubles as the title of the root element; without a name no title is set here.
  if (a.name) a.root.title(*a.name);
  if (j.contains("policy")) a.policy = policy(j["policy"], at + ".policy");
  if (j.contains("terminated")) a.terminated = boolean(j["terminated"], at + ".terminated");
  if (j.contains("hung")) a.hung = boolean(j["hung"], at + ".hung");
  if (j.contains("batchFails")) a.batchFails = boolean(j["batchFails"], at + ".batchFails");
  if (j.contains("callCost")) a.callCost = num(j["callCost"], at + ".callCost");
  if (j.contains("keysUnreachable"))
    a.keysUnreachable = boolean(j["keysUnreachable"], at + ".keysUnreachable");
  if (j.contains("attributes")) {
    const json& m = j["attributes"];
    if (!m.is_object()) bad(at + ".attributes", "expected an object");
    for (auto it = m.begin(); it != m.end(); ++it)
      a.root.attributes[it.key()] = value(it.value(), at + ".attributes." + it.key());
  }
  if (j.contains("settable"))
    for (const std::string& s : strings(j["settable"], at + ".settable")) a.root.settable.insert(s);
  if (j.contains("actions")) a.root.actions = strings(j["actions"], at + ".actions");
  {
    // "hung" and "cost" of an application are its facts, not its root's.
    json own = json::object();
    // Copies just these keys, so with {"hung": true, "errors": {...}} scripting() sees only
    // "errors" and the root's own hung flag is not touched. A new scripted key for applications
    // has to be added here as well as to the allowed keys above, or it would be accepted and then
    // dropped.
    for (const char* k : {"errors", "actionErrors", "writes", "on", "onWrite", "overrides", "pidError"})
      if (j.contains(k)) own[k] = j[k];
    scripting(own, at, a.root);
  }
  if (j.contains("menuBar")) a.menuBar(node(j["menuBar"], at + ".menuBar"));
  if (j.contains("windows")) {
    const json& w = j["windows"];
    if (!w.is_array()) bad(at + ".windows", "expected an array of nodes");
    // Windows are handed over one by one in array order.
    for (size_t i = 0; i < w.size(); ++i) a.window(node(w[i], at + ".windows[" + std::to_string(i) + "]"));
  }
  if (j.contains("extrasMenuBar")) a.extrasMenuBar = node(j["extrasMenuBar"], at + ".extrasMenuBar");
  // The next three are kept as strings; finding the element they refer to is not done at this
  // point.
  if (j.contains("focused")) a.focusedElement = str(j["focused"], at + ".focused");
  if (j.contains("focusedWindow")) a.focusedWindow = str(j["focusedWindow"], at + ".focusedWindow");
  if (j.contains("mainWindow")) a.mainWindow = str(j["mainWindow"], at + ".mainWindow");
  return a;
}

// No key is required, so {} gives a default entry. `front` must not be null: it is written on
// every successful read, and is false when the key is absent. If a value is bad, the exception
// leaves before that write.
ExtraWindow extraWindow(const json& j, const std::string& where, bool* front) {
  allowKeys(j, where,
            {"number", "title", "ownerPid", "ownerName", "layer", "alpha", "bounds", "onScreen", "shareable",
             "front"});
  ExtraWindow w;
  if (j.contains("number")) w.info.number = integer(j["number"], where + ".number");
  if (j.contains("title")) w.info.title = str(j["title"], where + ".title");
  if (j.contains("ownerPid")) w.info.ownerPid = pid(j["ownerPid"], where + ".ownerPid");
  if (j.contains("ownerName")) w.info.ownerName = str(j["ownerName"], where + ".ownerName");
  if (j.contains("layer")) w.info.layer = integer(j["layer"], where + ".layer");
  if (j.contains("alpha")) w.info.alpha = num(j["alpha"], where + ".alpha");
  if (j.contains("bounds")) w.info.bounds = rect(j["bounds"], where + ".bounds");
  if (j.contains("onScreen")) w.info.onScreen = boolean(j["onScreen"], where + ".onScreen");
  // This flag belongs to ExtraWindow itself, not to the nested info that holds the other values.
  if (j.contains("shareable")) w.shareable = boolean(j["shareable"], where + ".shareable");
  *front = j.contains("front") && boolean(j["front"], where + ".front");
  return w;
}

}  // namespace tamsel::sim::scene_read
