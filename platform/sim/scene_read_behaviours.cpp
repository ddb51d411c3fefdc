/*
 * Reads the scripted side of a scene: effects, and the behaviours or timeline entries that group
 * them. scripting() fills a NodeSpec for node() and app(), hanging behaviours on action names and
 * attribute names, while timedEffects() builds one timeline entry. Both end up in effect(), whose
 * `timed` argument decides whether a missing target or pid is an error. The "add" and "launch"
 * effects call back into node() and app(), so scripts can nest inside the things they create.
 */
#include "platform/sim/scene_read_behaviours.h"

#include "platform/sim/scene_read_apps.h"
#include "platform/sim/scene_read_values.h"

namespace tamsel::sim::scene_read {

namespace {

// Effects on the timeline have no node of their own: those that act on a
// node need a "target", those that act on an application a "pid".
Effect effect(const json& j, const std::string& where, bool timed) {
  // This is the union of the keys of all kinds; what a particular kind requires is checked in its
  // own branch. A new kind with a new key needs the key listed here.
  allowKeys(j, where,
            {"effect", "target", "attribute", "value", "nodes", "frame", "by", "pid", "status", "hung",
             "seconds", "app", "window", "number"});
  if (!j.contains("effect")) bad(where, "missing \"effect\"");
  const std::string kind = str(j["effect"], where + ".effect");
  // In a behaviour a missing target gives an empty string instead of an error, since the effect
  // belongs to a node already. On the timeline there is no such node, so it has to be named.
  auto target = [&] {
    if (j.contains("target")) return str(j["target"], where + ".target");
    if (timed) bad(where, "missing \"target\"");
    return std::string();
  };
  // Only checks, and only on the timeline. It is paired with pidOr0() below, which supplies 0 when
  // a behaviour names no pid.
  auto needPid = [&] {
    if (timed && !j.contains("pid")) bad(where, "missing \"pid\"");
  };
  // Unlike the target, the attribute is required in behaviours and on the timeline alike.
  auto attribute = [&] {
    if (!j.contains("attribute")) bad(where, "missing \"attribute\"");
    return str(j["attribute"], where + ".attribute");
  };
  auto pidOr0 = [&] { return j.contains("pid") ? pid(j["pid"], where + ".pid") : Pid(0); };
  if (kind == "set") {
    if (!j.contains("value")) bad(where, "missing \"value\"");
    // C++ does not fix the order in which arguments are evaluated, so if both target and attribute
    // are missing, either one may be the one reported.
    return setAttr(target(), attribute(), value(j["value"], where + ".value"));
  }
  if (kind == "remove_attribute") return removeAttr(target(), attribute());
  if (kind == "add") {
    // contains() has to come first: the short circuit keeps the const operator[] from being used
    // on a missing key.
    if (!j.contains("nodes") || !j["nodes"].is_array()) bad(where, "missing \"nodes\" array");
    std::vector<NodeSpec> nodes;
    for (size_t i = 0; i < j["nodes"].size(); ++i)
      nodes.push_back(node(j["nodes"][i], where + ".nodes[" + std::to_string(i) + "]"));
    // This path skips target(), so a timed "add" with only a pid is accepted. If both are given
    // the target wins and the pid is not used; with neither, target() below decides.
    if (!j.contains("target") && j.contains("pid")) {
      // New windows (a dialog, a second document) go under the application.
      Effect e = addNodes("", std::move(nodes));
      e.pid = pidOr0();
      return e;
    }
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
    // Two numbers, passed on in the order written: "by": [10, -5] calls shiftFrames with 10 and
    // then -5.
    auto d = numbers(j["by"], 2, where + ".by");
    return shiftFrames(target(), d[0], d[1]);
  }
  if (kind == "focus") return focus(target());
  // The comma operator runs the check first and then returns the effect, so a timed entry without
  // a pid fails before activate() is called.
  if (kind == "activate") return needPid(), activate(pidOr0());
  if (kind == "quit") return needPid(), quit(pidOr0());
  if (kind == "error") {
    if (!j.contains("status")) bad(where, "missing \"status\"");
    return setError(target(), attribute(), status(j["status"], where + ".status"));
  }
  if (kind == "clear_error") return clearError(target(), attribute());
  if (kind == "hang") {
    // A bare "hang" means true; "hung": false is how a scene turns it off again.
    bool hung = j.contains("hung") ? boolean(j["hung"], where + ".hung") : true;
    // A target selects a single node. Without one the effect addresses an application, even in a
    // behaviour, where a missing pid becomes 0.
    if (j.contains("target")) return hangNode(target(), hung);
    return needPid(), setHung(pidOr0(), hung);
  }
  if (kind == "cost") {
    if (!j.contains("seconds")) bad(where, "missing \"seconds\"");
    double seconds = num(j["seconds"], where + ".seconds");
    if (j.contains("target")) {
      // setCost() takes a pid, so the form for a node starts with 0 and then has its kind and
      // target filled in by hand.
      Effect e = setCost(0, seconds);
      e.kind = Effect::Kind::SetCost;
      e.target = target();
      return e;
    }
    return needPid(), setCost(pidOr0(), seconds);
  }
  if (kind == "launch") {
    if (!j.contains("app")) bad(where, "missing \"app\"");
    // The entry follows the same rules as one under "apps", including its required pid, and may
    // carry scripts of its own.
    return launch(app(j["app"], where + ".app"));
  }
  if (kind == "add_window") {
    if (!j.contains("window")) bad(where, "missing \"window\"");
    // Here the flag travels with the effect, instead of choosing a list as it does when the
    // scene's own windows are read.
    bool front = false;
    ExtraWindow w = extraWindow(j["window"], where + ".window", &front);
    return addWindow(std::move(w), front);
  }
  if (kind == "remove_window") {
    if (!j.contains("number")) bad(where, "missing \"number\"");
    return removeWindow(integer(j["number"], where + ".number"));
  }
  // Reached when no kind matched. Nothing is returned after it, so bad() must not return.
  bad(where + ".effect", "unknown effect \"" + kind + "\"");
}

// Only "do" is required, and it may be an empty array. Without "after" the delay keeps the default
// of Behaviour.
Behaviour behaviour(const json& j, const std::string& where) {
  allowKeys(j, where, {"after", "do"});
  Behaviour b;
  if (j.contains("after")) b.delay = num(j["after"], where + ".after");
  if (!j.contains("do") || !j["do"].is_array()) bad(where, "missing \"do\" array");
  // Passing false lets these effects omit their target or pid.
  for (size_t i = 0; i < j["do"].size(); ++i)
    b.effects.push_back(effect(j["do"][i], where + ".do[" + std::to_string(i) + "]", false));
  return b;
}

}  // namespace

// Unlike a behaviour's "after", "at" is required.
TimedEffects timedEffects(const json& j, const std::string& where) {
  allowKeys(j, where, {"at", "do"});
  TimedEffects t;
  if (!j.contains("at")) bad(where, "missing \"at\"");
  t.at = num(j["at"], where + ".at");
  // Zero is allowed and means the start itself; -0.5 is rejected.
  if (t.at < 0) bad(where + ".at", "expected seconds from the start, not negative");
  if (!j.contains("do") || !j["do"].is_array()) bad(where, "missing \"do\" array");
  // Passing true makes effect() insist on a target or pid where the kind needs one.
  for (size_t i = 0; i < j["do"].size(); ++i)
    t.effects.push_back(effect(j["do"][i], where + ".do[" + std::to_string(i) + "]", true));
  return t;
}

namespace {

// One behaviour or an array of them.
std::vector<Behaviour> behaviours(const json& j, const std::string& where) {
  std::vector<Behaviour> out;
  // A single object is treated as a list of one, but its location has no index: errors read
  // ".on.press" for the object form and ".on.press[0]" for an array.
  if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      out.push_back(behaviour(j[i], where + "[" + std::to_string(i) + "]"));
  } else {
    out.push_back(behaviour(j, where));
  }
  return out;
}

// Accepts a plain word or an object. The word "refuse" stands for refusing with AXStatus::Failure;
// the object form exists to choose another status.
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

}  // namespace

// The keys a node and the application element share: scripted errors,
// write rules, behaviours, overrides of derived attributes, cost and hang.
void scripting(const json& j, const std::string& at, NodeSpec& n) {
  // Shared by the two maps from name to status. An absent key leaves the map as it was, and the
  // failing entry's name ends the location, as in ".errors.title".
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
  if (j.contains("on")) {
    const json& o = j["on"];
    if (!o.is_object()) bad(at + ".on", "expected an object of actions");
    // The range-for keeps the returned vector alive for the whole loop, so moving each behaviour
    // out of it is valid. Several behaviours for one action are registered in array order.
    for (auto it = o.begin(); it != o.end(); ++it)
      for (Behaviour& b : behaviours(it.value(), at + ".on." + it.key())) n.on(it.key(), std::move(b));
  }
  if (j.contains("onWrite")) {
    const json& o = j["onWrite"];
    if (!o.is_object()) bad(at + ".onWrite", "expected an object of attributes");
    // Same scheme as "on", but keyed by attribute name and registered through onSet().
    for (auto it = o.begin(); it != o.end(); ++it)
      for (Behaviour& b : behaviours(it.value(), at + ".onWrite." + it.key()))
        n.onSet(it.key(), std::move(b));
  }
  if (j.contains("overrides")) {
    const json& o = j["overrides"];
    if (!o.is_object()) bad(at + ".overrides", "expected an object");
    for (auto it = o.begin(); it != o.end(); ++it)
      n.overrides[it.key()] = value(it.value(), at + ".overrides." + it.key());
  }
  // app() leaves "cost" and "hung" out of the object it passes, so these two reads take effect for
  // tree nodes only.
  if (j.contains("cost")) n.cost = num(j["cost"], at + ".cost");
  if (j.contains("hung")) n.hung = boolean(j["hung"], at + ".hung");
  if (j.contains("pidError")) n.pidError = status(j["pidError"], at + ".pidError");
}

}  // namespace tamsel::sim::scene_read
