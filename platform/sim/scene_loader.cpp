// JSON scene files (format in docs/scenes.md). Strict: an unknown key or a
// value of the wrong type is an error naming where it is, so a typo in a
// scene never silently gives a different desktop.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/sim/scene.h"

namespace tamsel::sim {
namespace {

using nlohmann::json;

// Carries a complaint about the content of a scene. It is a type of its own so that parseScene can
// catch it apart from the JSON parser's exceptions. The readers below throw it from whatever depth
// they are at, so none of them has to return an error code or a partial result.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Joins place and complaint, as in "apps[0].pid: expected an integer". The noreturn matters:
// value(), effect(), policy() and pidKey() end in a call to this instead of a return, so a version
// that came back would let them run off their end.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw SceneError(where + ": " + what);
}

// Runs before any field is read, because the callers go on to use contains() and j["key"], which
// need an object. An empty object passes, so a required key needs its own check afterwards. Only
// names are compared here; types are checked when the values are read.
void allowKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
  if (!j.is_object()) bad(where, "expected an object");
  // The library keeps object keys sorted, so with several unknown keys the one reported is first
  // in sort order, not in file order: "aple" is named before "zoom" wherever they stand.
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) bad(where, "unknown key \"" + it.key() + "\"");
  }
}

std::string str(const json& j, const std::string& where) {
  if (!j.is_string()) bad(where, "expected a string");
  return j.get<std::string>();
}

// Accepts whole numbers as well as fractions, so 2 loads as 2.0. The writer depends on this, since
// it writes whole coordinates without a decimal point.
double num(const json& j, const std::string& where) {
  if (!j.is_number()) bad(where, "expected a number");
  return j.get<double>();
}

// Goes by how the number is written, not by its value: 3 passes, while 3.0 is parsed as a float
// and refused.
int64_t integer(const json& j, const std::string& where) {
  if (!j.is_number_integer()) bad(where, "expected an integer");
  return j.get<int64_t>();
}

bool boolean(const json& j, const std::string& where) {
  if (!j.is_boolean()) bad(where, "expected true or false");
  return j.get<bool>();
}

// Insists on exactly n elements, which is what lets callers index the result from 0 to n - 1
// without looking. A bad element is reported under the place of the whole array, without its
// index.
std::vector<double> numbers(const json& j, size_t n, const std::string& where) {
  if (!j.is_array() || j.size() != n) bad(where, "expected an array of " + std::to_string(n) + " numbers");
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) out.push_back(num(j[i], where));
  return out;
}

std::vector<std::string> strings(const json& j, const std::string& where) {
  if (!j.is_array()) bad(where, "expected an array of strings");
  std::vector<std::string> out;
  for (const json& s : j) out.push_back(str(s, where));
  return out;
}

// The order is x, y, width, height and not two corners: [10, 20, 300, 200] starts at (10, 20) and
// is 300 wide and 200 high. rectJson writes the same order, so the two must change together.
Rect rect(const json& j, const std::string& where) {
  auto v = numbers(j, 4, where);
  return Rect{{v[0], v[1]}, {v[2], v[3]}};
}

AXStatus status(const json& j, const std::string& where) {
  int64_t c = integer(j, where);
  if (c > 0 || c < -25300) bad(where, "expected a status code (0 or -25200 ... -25214)");
  return static_cast<AXStatus>(c);
}

Pid pid(const json& j, const std::string& where) { return static_cast<Pid>(integer(j, where)); }

// JSON's own types map straight across, and the kinds JSON lacks arrive as an object whose single
// key is a tag. A general object is therefore not a value. Arrays recurse, so [1, {"point": [3,
// 4]}] becomes an array of an integer and a Point.
Value value(const json& j, const std::string& where) {
  switch (j.type()) {
    case json::value_t::null:
      return Value();
    case json::value_t::boolean:
      return Value(j.get<bool>());
    // The parser stores non-negative whole numbers as unsigned and negative ones as signed, so
    // both cases are needed to cover the integers. A number written 3.0 goes to the float case
    // below and stays a double.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return Value(j.get<int64_t>());
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      Value::Array out;
      // The index is added to the place at each level, so an error inside nested arrays reads like
      // "value[2][0]: ...".
      for (size_t i = 0; i < j.size(); ++i) out.push_back(value(j[i], where + "[" + std::to_string(i) + "]"));
      return Value(std::move(out));
    }
    case json::value_t::object: {
      // Checked before begin() is used: an empty object has no first entry to read, and with two
      // keys the second would be ignored without a word.
      if (j.size() != 1) bad(where, "a tagged value has exactly one key");
      const std::string tag = j.begin().key();
      const json& body = j.begin().value();
      const std::string at = where + "." + tag;
      if (tag == "point") {
        auto v = numbers(body, 2, at);
        return Value(Point{v[0], v[1]});
      }
      if (tag == "size") {
        auto v = numbers(body, 2, at);
        return Value(Size{v[0], v[1]});
      }
      if (tag == "rect") return Value(rect(body, at));
      // Both parts are kept as integers, so this reads them with integer(). numbers() would accept
      // [0, 1.5] and hand back doubles.
      if (tag == "range") {
        if (!body.is_array() || body.size() != 2) bad(at, "expected [location, length]");
        return Value(platform::Range{integer(body[0], at), integer(body[1], at)});
      }
      if (tag == "url") return Value(platform::Url{str(body, at)});
      if (tag == "error") return Value(status(body, at));
      if (tag == "ref") return sim::ref(str(body, at));
      bad(where, "unknown value tag \"" + tag + "\"");
    }
    default:
      bad(where, "unsupported value");
  }
}

// Declared ahead because the readers call each other in a circle: a node holds behaviours, a
// behaviour holds effects, and an "add" effect holds nodes again.
NodeSpec node(const json& j, const std::string& where);

// Picks a builder function by the word under "effect". Fields are read inside the lambdas and
// branches, so a field is demanded only by the kinds that use it.
Effect effect(const json& j, const std::string& where) {
  // The list is the union over the kinds of effect. A new kind with a key of its own must add the
  // key here, or it is refused before its branch is reached.
  allowKeys(j, where,
            {"effect", "target", "attribute", "value", "nodes", "frame", "by", "pid", "status", "hung"});
  if (!j.contains("effect")) bad(where, "missing \"effect\"");
  const std::string kind = str(j["effect"], where + ".effect");
  // A missing target becomes an empty string instead of an error; effectJson leaves an empty
  // target out again.
  auto target = [&] { return j.contains("target") ? str(j["target"], where + ".target") : std::string(); };
  // Unlike the target, the attribute is required by the kinds that call this: "set",
  // "remove_attribute", "error" and "clear_error".
  auto attribute = [&] {
    if (!j.contains("attribute")) bad(where, "missing \"attribute\"");
    return str(j["attribute"], where + ".attribute");
  };
  // Zero stands for no pid given, and effectJson omits a pid of 0 to match.
  auto pidOr0 = [&] { return j.contains("pid") ? pid(j["pid"], where + ".pid") : Pid(0); };
  if (kind == "set") {
    if (!j.contains("value")) bad(where, "missing \"value\"");
    // C++ leaves the order of argument evaluation open, so if both the attribute and the value are
    // malformed, either may be the one reported.
    return setAttr(target(), attribute(), value(j["value"], where + ".value"));
  }
  if (kind == "remove_attribute") return removeAttr(target(), attribute());
  if (kind == "add") {
    // The contains() test must come first, because indexing a const json with a key it does not
    // hold is undefined behaviour. The same pairing recurs wherever an optional key is read.
    if (!j.contains("nodes") || !j["nodes"].is_array()) bad(where, "missing \"nodes\" array");
    std::vector<NodeSpec> nodes;
    for (size_t i = 0; i < j["nodes"].size(); ++i)
      nodes.push_back(node(j["nodes"][i], where + ".nodes[" + std::to_string(i) + "]"));
    return addNodes(target(), std::move(nodes));
  }
  if (kind == "remove") return removeNode(target());
  if (kind == "open_menu") {
    if (!j.contains("frame")) bad(where, "missing \"frame\"");
    return openMenu(target(), rect(j["frame"], where + ".frame"));
  }
  if (kind == "close_menu") return closeMenu(target());
  if (kind == "shift") {
    if (!j.contains("by")) bad(where, "missing \"by\"");
    auto d = numbers(j["by"], 2, where + ".by");
    return shiftFrames(target(), d[0], d[1]);
  }
  if (kind == "focus") return focus(target());
  if (kind == "activate") return activate(pidOr0());
  if (kind == "quit") return quit(pidOr0());
  if (kind == "error") {
    if (!j.contains("status")) bad(where, "missing \"status\"");
    return setError(target(), attribute(), status(j["status"], where + ".status"));
  }
  if (kind == "clear_error") return clearError(target(), attribute());
  // "hang" on its own means hung; {"effect": "hang", "hung": false} is how a scene ends it.
  if (kind == "hang")
    return setHung(pidOr0(), j.contains("hung") ? boolean(j["hung"], where + ".hung") : true);
  bad(where + ".effect", "unknown effect \"" + kind + "\"");
}

// "do" is required but may be an empty array. Without "after" the delay keeps the default of
// Behaviour.
Behaviour behaviour(const json& j, const std::string& where) {
  allowKeys(j, where, {"after", "do"});
  Behaviour b;
  if (j.contains("after")) b.delay = num(j["after"], where + ".after");
  if (!j.contains("do") || !j["do"].is_array()) bad(where, "missing \"do\" array");
  for (size_t i = 0; i < j["do"].size(); ++i)
    b.effects.push_back(effect(j["do"][i], where + ".do[" + std::to_string(i) + "]"));
  return b;
}

// One behaviour or an array of them.
std::vector<Behaviour> behaviours(const json& j, const std::string& where) {
  std::vector<Behaviour> out;
  // A single object is wrapped in a vector of one, so callers loop the same way for both forms. An
  // empty array is accepted and gives no behaviours.
  if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      out.push_back(behaviour(j[i], where + "[" + std::to_string(i) + "]"));
  } else {
    out.push_back(behaviour(j, where));
  }
  return out;
}

// Takes a bare word or an object carrying a status. "refuse" means refusal with Failure, while
// {"refuse": -25200} refuses with that code. For Apply and Ignore the status is only a filler,
// which scriptingJson does not write.
WriteRule writeRule(const json& j, const std::string& where) {
  if (j.is_string()) {
    std::string mode = j.get<std::string>();
    if (mode == "apply") return {WriteMode::Apply, AXStatus::Failure};
    if (mode == "ignore") return {WriteMode::Ignore, AXStatus::Failure};
    if (mode == "refuse") return {WriteMode::Refuse, AXStatus::Failure};
    bad(where, "expected \"apply\", \"ignore\", \"refuse\" or {\"refuse\": status}");
  }
  allowKeys(j, where, {"refuse"});
  if (!j.contains("refuse")) bad(where, "expected {\"refuse\": status}");
  return {WriteMode::Refuse, status(j["refuse"], where + ".refuse")};
}

// Reads a node and, by recursion, the subtree under it. Only "role" is required; a key left out
// keeps the default of NodeSpec. A new key has to be added to the list here, to the reading below
// and to nodeJson.
NodeSpec node(const json& j, const std::string& where) {
  allowKeys(j, where,
            {"role", "name", "subrole", "title", "value", "frame", "windowNumber", "pid", "attributes",
             "settable", "actions", "children", "errors", "actionErrors", "writes", "on", "onWrite"});
  NodeSpec n;
  if (!j.contains("role")) bad(where, "missing \"role\"");
  n.role = str(j["role"], where + ".role");
  // Once the name is known it joins the place, so that a message can be matched to a node without
  // counting: "apps[0] (pid 42).windows[1] (doc).frame: ...". Errors in the role or the name
  // itself come earlier and carry the bare path.
  std::string at = where;
  if (j.contains("name")) {
    n.name = str(j["name"], where + ".name");
    at = where + " (" + n.name + ")";
  }
  if (j.contains("subrole")) n.subrole = str(j["subrole"], at + ".subrole");
  if (j.contains("title")) n.title(str(j["title"], at + ".title"));
  if (j.contains("value")) n.value(value(j["value"], at + ".value"));
  if (j.contains("frame")) n.frame = rect(j["frame"], at + ".frame");
  if (j.contains("windowNumber")) n.windowNumber = integer(j["windowNumber"], at + ".windowNumber");
  if (j.contains("pid")) n.ownerPid = pid(j["pid"], at + ".pid");
  // Comes after "title" and "value" and assigns by key, so an entry here replaces whatever is
  // already stored under the same attribute.
  if (j.contains("attributes")) {
    const json& a = j["attributes"];
    if (!a.is_object()) bad(at + ".attributes", "expected an object");
    for (auto it = a.begin(); it != a.end(); ++it)
      n.attributes[it.key()] = value(it.value(), at + ".attributes." + it.key());
  }
  if (j.contains("settable"))
    for (const std::string& s : strings(j["settable"], at + ".settable")) n.settable.insert(s);
  if (j.contains("actions")) n.actions = strings(j["actions"], at + ".actions");
  if (j.contains("children")) {
    const json& c = j["children"];
    if (!c.is_array()) bad(at + ".children", "expected an array of nodes");
    for (size_t i = 0; i < c.size(); ++i)
      n.children.push_back(node(c[i], at + ".children[" + std::to_string(i) + "]"));
  }
  // Shared by the two tables of codes. A missing key returns early and leaves the caller's map as
  // it was.
  auto statusMap = [&](const char* key, std::map<std::string, AXStatus>& out) {
    if (!j.contains(key)) return;
    const json& m = j[key];
    if (!m.is_object()) bad(at + "." + key, "expected an object");
    for (auto it = m.begin(); it != m.end(); ++it)
      out[it.key()] = status(it.value(), at + "." + key + "." + it.key());
  };
  statusMap("errors", n.readErrors);
  statusMap("actionErrors", n.actionErrors);
  if (j.contains("writes")) {
    const json& w = j["writes"];
    if (!w.is_object()) bad(at + ".writes", "expected an object");
    for (auto it = w.begin(); it != w.end(); ++it)
      n.writeRules[it.key()] = writeRule(it.value(), at + ".writes." + it.key());
  }
  // Each behaviour is registered by its own call, in file order, so an action with an array of two
  // gets two entries under one key. The vector from behaviours() is a temporary that the loop
  // keeps alive, so its elements can be moved out.
  if (j.contains("on")) {
    const json& o = j["on"];
    if (!o.is_object()) bad(at + ".on", "expected an object of actions");
    for (auto it = o.begin(); it != o.end(); ++it)
      for (Behaviour& b : behaviours(it.value(), at + ".on." + it.key())) n.on(it.key(), std::move(b));
  }
  // Works like "on", but the keys are attributes and the entries go through onSet().
  if (j.contains("onWrite")) {
    const json& o = j["onWrite"];
    if (!o.is_object()) bad(at + ".onWrite", "expected an object of attributes");
    for (auto it = o.begin(); it != o.end(); ++it)
      for (Behaviour& b : behaviours(it.value(), at + ".onWrite." + it.key()))
        n.onSet(it.key(), std::move(b));
  }
  return n;
}

// The match is exact, capitals included. An absent policy does not reach this function; app() then
// leaves the default in place.
platform::ActivationPolicy policy(const json& j, const std::string& where) {
  std::string p = str(j, where);
  if (p == "regular") return platform::ActivationPolicy::Regular;
  if (p == "accessory") return platform::ActivationPolicy::Accessory;
  if (p == "prohibited") return platform::ActivationPolicy::Prohibited;
  bad(where, "expected \"regular\", \"accessory\" or \"prohibited\"");
}

// Only "pid" is required. The keys that describe the application element itself, such as
// "attributes", "settable" and "actions", go to a.root, while the rest fill the AppSpec around it.
AppSpec app(const json& j, const std::string& where) {
  allowKeys(j, where,
            {"pid", "name", "bundleId", "bundlePath", "executablePath", "policy", "terminated", "hung",
             "batchFails", "callCost", "keysUnreachable", "attributes", "windows", "menuBar", "extrasMenuBar", "focused",
             "focusedWindow", "mainWindow", "settable", "actions"});
  AppSpec a;
  if (!j.contains("pid")) bad(where, "missing \"pid\"");
  a.pid = pid(j["pid"], where + ".pid");
  // The pid is read first because it becomes part of the later messages, as in "apps[0] (pid
  // 42).windows: expected an array of nodes".
  std::string at = where + " (pid " + std::to_string(a.pid) + ")";
  auto optStr = [&](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = str(j[key], at + "." + key);
  };
  optStr("name", a.name);
  optStr("bundleId", a.bundleId);
  optStr("bundlePath", a.bundlePath);
  optStr("executablePath", a.executablePath);
  // The name doubles as the title of the root element. This has to stay ahead of "attributes", so
  // that a title given there can replace it; appJson counts on that when it leaves out a title
  // equal to the name.
  if (a.name) a.root.title(*a.name);
  if (j.contains("policy")) a.policy = policy(j["policy"], at + ".policy");
  if (j.contains("terminated")) a.terminated = boolean(j["terminated"], at + ".terminated");
  if (j.contains("hung")) a.hung = boolean(j["hung"], at + ".hung");
  if (j.contains("batchFails")) a.batchFails = boolean(j["batchFails"], at + ".batchFails");
  if (j.contains("callCost")) a.callCost = num(j["callCost"], at + ".callCost");
  if (j.contains("keysUnreachable")) a.keysUnreachable = boolean(j["keysUnreachable"], at + ".keysUnreachable");
  if (j.contains("attributes")) {
    const json& m = j["attributes"];
    if (!m.is_object()) bad(at + ".attributes", "expected an object");
    for (auto it = m.begin(); it != m.end(); ++it)
      a.root.attributes[it.key()] = value(it.value(), at + ".attributes." + it.key());
  }
  if (j.contains("settable"))
    for (const std::string& s : strings(j["settable"], at + ".settable")) a.root.settable.insert(s);
  if (j.contains("actions")) a.root.actions = strings(j["actions"], at + ".actions");
  // Handled before the windows whatever the order of keys in the file, because the order of these
  // two blocks settles the order of the root's children. appJson recognises only a leading menu
  // bar as "menuBar".
  if (j.contains("menuBar")) a.menuBar(node(j["menuBar"], at + ".menuBar"));
  if (j.contains("windows")) {
    const json& w = j["windows"];
    if (!w.is_array()) bad(at + ".windows", "expected an array of nodes");
    for (size_t i = 0; i < w.size(); ++i) a.window(node(w[i], at + ".windows[" + std::to_string(i) + "]"));
  }
  if (j.contains("extrasMenuBar")) a.extrasMenuBar = node(j["extrasMenuBar"], at + ".extrasMenuBar");
  // These three are kept as plain names. Nothing here looks them up among the nodes just read.
  if (j.contains("focused")) a.focusedElement = str(j["focused"], at + ".focused");
  if (j.contains("focusedWindow")) a.focusedWindow = str(j["focusedWindow"], at + ".focusedWindow");
  if (j.contains("mainWindow")) a.mainWindow = str(j["mainWindow"], at + ".mainWindow");
  return a;
}

// The front flag goes out through the pointer because the caller needs it to choose a list. It is
// written on each successful call, so the pointer must not be null.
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
  if (j.contains("shareable")) w.shareable = boolean(j["shareable"], where + ".shareable");
  *front = j.contains("front") && boolean(j["front"], where + ".front");
  return w;
}

// A missing "state" counts as "ok", so {} is a valid identity. identityJson relies on this when it
// omits the state.
platform::CodeIdentity identity(const json& j, const std::string& where) {
  allowKeys(j, where, {"state", "identifier"});
  platform::CodeIdentity id;
  std::string state = j.contains("state") ? str(j["state"], where + ".state") : "ok";
  using S = platform::CodeIdentity::State;
  if (state == "ok")
    id.state = S::Ok;
  else if (state == "noSigningInfo")
    id.state = S::NoSigningInfo;
  else if (state == "invalid")
    id.state = S::Invalid;
  else if (state == "notFound")
    id.state = S::NotFound;
  else
    bad(where + ".state", "expected \"ok\", \"noSigningInfo\", \"invalid\" or \"notFound\"");
  // An explicit null is treated like a missing key and leaves the identifier at its default.
  if (j.contains("identifier") && !j["identifier"].is_null())
    id.identifier = str(j["identifier"], where + ".identifier");
  return id;
}

// Keys left out keep the defaults of ParentSpec, the same ones parentJson compares against. A
// given "argv" or "env" replaces the whole default list and is not appended to it.
ParentSpec parent(const json& j, const std::string& where) {
  allowKeys(j, where, {"pid", "identity", "executablePath", "argv", "env", "argumentsReadable"});
  ParentSpec p;
  if (j.contains("pid")) p.pid = pid(j["pid"], where + ".pid");
  if (j.contains("identity")) p.identity = identity(j["identity"], where + ".identity");
  if (j.contains("executablePath")) p.executablePath = str(j["executablePath"], where + ".executablePath");
  if (j.contains("argv")) p.argv = strings(j["argv"], where + ".argv");
  if (j.contains("env")) p.env = strings(j["env"], where + ".env");
  if (j.contains("argumentsReadable"))
    p.argumentsReadable = boolean(j["argumentsReadable"], where + ".argumentsReadable");
  return p;
}

// JSON keys are strings, so tables keyed by pid need this conversion.
Pid pidKey(const std::string& key, const std::string& where) {
  try {
    size_t used = 0;
    long v = std::stol(key, &used);
    // stol stops quietly at the first character it cannot use, hence the comparison of lengths:
    // "12x" uses 2 of 3 characters and is refused. An empty key or one too large for a long makes
    // it throw, which ends in the same message.
    if (used == key.size()) return static_cast<Pid>(v);
  } catch (const std::exception&) {
  }
  bad(where, "key \"" + key + "\" is not a pid");
}

// Starts from a default Scene and overwrites only what the file mentions, so {} gives the default
// desktop. Places inside the scene start at the top-level key, as in "apps[0]"; the word "scene"
// appears when the root is not an object or has an unknown key.
Scene scene(const json& j) {
  const std::string where = "scene";
  allowKeys(j, where,
            {"apps",
             "windows",
             "front",
             "parent",
             "ownPid",
             "ownBundle",
             "identities",
             "responsible",
             "hasResponsibilityLookup",
             "permissions",
             "shareableError",
             "captureError",
             "captureHangSeconds",
             "windowListUnavailable",
             "pointer",
             "scale",
             "idleSeconds",
             "uptime",
             "installed",
             "appSearch",
             "lookupError"});
  Scene s;
  if (j.contains("apps")) {
    const json& a = j["apps"];
    if (!a.is_array()) bad("apps", "expected an array");
    for (size_t i = 0; i < a.size(); ++i) s.apps.push_back(app(a[i], "apps[" + std::to_string(i) + "]"));
  }
  if (j.contains("windows")) {
    const json& w = j["windows"];
    if (!w.is_array()) bad("windows", "expected an array");
    // The flag sorts each window into one of two lists. Order is kept within a list but not
    // between them: front, plain, front puts entries 0 and 2 in frontWindows and entry 1 in
    // extraWindows.
    for (size_t i = 0; i < w.size(); ++i) {
      bool front = false;
      ExtraWindow e = extraWindow(w[i], "windows[" + std::to_string(i) + "]", &front);
      (front ? s.frontWindows : s.extraWindows).push_back(std::move(e));
    }
  }
  // A null here reads as if the key were missing and leaves s.front untouched.
  if (j.contains("front") && !j["front"].is_null()) s.front = pid(j["front"], "front");
  if (j.contains("parent")) s.parent = parent(j["parent"], "parent");
  if (j.contains("ownPid")) s.ownPid = pid(j["ownPid"], "ownPid");
  if (j.contains("ownBundle")) {
    const json& b = j["ownBundle"];
    allowKeys(b, "ownBundle", {"identifier", "path"});
    // Once "ownBundle" is present, a missing or null identifier means there is none, so the
    // default is cleared first. A missing path, by contrast, keeps its default.
    s.ownBundle.identifier.reset();
    if (b.contains("identifier") && !b["identifier"].is_null())
      s.ownBundle.identifier = str(b["identifier"], "ownBundle.identifier");
    if (b.contains("path")) s.ownBundle.path = str(b["path"], "ownBundle.path");
  }
  if (j.contains("identities")) {
    const json& m = j["identities"];
    if (!m.is_object()) bad("identities", "expected an object keyed by pid");
    // Keys are compared as numbers only after conversion: "07" and "7" both give pid 7, and the
    // one later in key order, "7", overwrites the other.
    for (auto it = m.begin(); it != m.end(); ++it)
      s.identities[pidKey(it.key(), "identities")] = identity(it.value(), "identities." + it.key());
  }
  if (j.contains("responsible")) {
    const json& m = j["responsible"];
    if (!m.is_object()) bad("responsible", "expected an object keyed by pid");
    for (auto it = m.begin(); it != m.end(); ++it)
      s.responsible[pidKey(it.key(), "responsible")] = pid(it.value(), "responsible." + it.key());
  }
  if (j.contains("hasResponsibilityLookup"))
    s.hasResponsibilityLookup = boolean(j["hasResponsibilityLookup"], "hasResponsibilityLookup");
  // The words in the file differ from the fields: "accessibility" sets trusted and "screenCapture"
  // sets captureAllowed. Each may be given alone.
  if (j.contains("permissions")) {
    const json& p = j["permissions"];
    allowKeys(p, "permissions", {"accessibility", "screenCapture"});
    if (p.contains("accessibility")) s.trusted = boolean(p["accessibility"], "permissions.accessibility");
    if (p.contains("screenCapture"))
      s.captureAllowed = boolean(p["screenCapture"], "permissions.screenCapture");
  }
  if (j.contains("shareableError")) s.shareableError = str(j["shareableError"], "shareableError");
  if (j.contains("captureError")) s.captureError = str(j["captureError"], "captureError");
  if (j.contains("captureHangSeconds"))
    s.captureHangSeconds = num(j["captureHangSeconds"], "captureHangSeconds");
  if (j.contains("windowListUnavailable"))
    s.windowListUnavailable = boolean(j["windowListUnavailable"], "windowListUnavailable");
  if (j.contains("pointer")) {
    auto v = numbers(j["pointer"], 2, "pointer");
    s.pointer = {v[0], v[1]};
  }
  if (j.contains("scale")) s.scale = num(j["scale"], "scale");
  if (j.contains("idleSeconds")) s.idleSeconds = num(j["idleSeconds"], "idleSeconds");
  if (j.contains("uptime")) s.uptime = num(j["uptime"], "uptime");
  if (j.contains("installed")) {
    const json& a = j["installed"];
    if (!a.is_array()) bad("installed", "expected an array");
    for (size_t i = 0; i < a.size(); ++i) {
      std::string at = "installed[" + std::to_string(i) + "]";
      // Also refuses an element that is not an object, before contains() is called on it below.
      allowKeys(a[i], at, {"path", "name", "bundleId"});
      InstalledApp ia;
      if (!a[i].contains("path")) bad(at, "missing \"path\"");
      ia.path = str(a[i]["path"], at + ".path");
      if (a[i].contains("name")) ia.name = str(a[i]["name"], at + ".name");
      if (a[i].contains("bundleId")) ia.bundleId = str(a[i]["bundleId"], at + ".bundleId");
      s.installed.push_back(std::move(ia));
    }
  }
  if (j.contains("appSearch")) {
    const json& a = j["appSearch"];
    allowKeys(a, "appSearch", {"starts", "gatherSeconds"});
    if (a.contains("starts")) s.appSearchStarts = boolean(a["starts"], "appSearch.starts");
    if (a.contains("gatherSeconds"))
      s.appSearchGatherSeconds = num(a["gatherSeconds"], "appSearch.gatherSeconds");
  }
  if (j.contains("lookupError")) {
    const json& e = j["lookupError"];
    allowKeys(e, "lookupError", {"code", "message"});
    // The presence of "lookupError" is what sets the error, even as {}; the code is then -10814.
    int code = e.contains("code") ? static_cast<int>(integer(e["code"], "lookupError.code")) : -10814;
    std::string msg = e.contains("message") ? str(e["message"], "lookupError.message") : "";
    s.lookupError = std::make_pair(code, msg);
  }
  return s;
}

}  // namespace

// The error pointer may be null, and on success its string is left alone. A scene that fails
// halfway is dropped whole, so the caller gets a complete Scene or nothing.
std::optional<Scene> parseScene(const std::string& text, std::string* error) {
  json j;
  try {
    // Empty text is not valid JSON either and ends in the parse error below.
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    if (error) *error = std::string("not valid JSON: ") + e.what();
    return std::nullopt;
  }
  try {
    return scene(j);
  } catch (const SceneError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<Scene> loadSceneFile(const std::string& path, std::string* error) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read scene file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::stringstream buffer;
  // An empty file puts the buffer in a failed state, since nothing was inserted, but str() still
  // returns the empty text and parseScene reports it.
  buffer << in.rdbuf();
  std::string why;
  auto s = parseScene(buffer.str(), &why);
  // The reason is collected in a local string so that the path can go in front: "scene file
  // a.json: apps: expected an array".
  if (!s && error) *error = "scene file " + path + ": " + why;
  return s;
}

}  // namespace tamsel::sim
