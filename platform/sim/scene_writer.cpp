// Scenes back to their file format. Only what differs from a default is
// written, keys sorted, so that a scene loaded and saved again is the same
// file byte for byte.

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/sim/scene.h"
#include "platform/sim/sim_element.h"
#include "platform/sim/utf16_units.h"

namespace tamsel::sim {
namespace {

using nlohmann::json;

// Whole numbers as integers: frames read from a toolkit are whole points.
json coordinate(double v) {
  // 3.0 becomes 3 and 3.5 stays as it is. Infinity, NaN and huge values must be ruled out before
  // the cast, which is undefined for what int64_t cannot hold. Below 9.0e15 a double still
  // represents each whole number exactly, so nothing is lost.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

// Origin first, then size, in the order in which rect() reads the four numbers.
json rectJson(const Rect& r) {
  return json::array(
      {coordinate(r.minX()), coordinate(r.minY()), coordinate(r.width()), coordinate(r.height())});
}

// Text for which illFormedUtf16Units returns units is written under a "utf16" tag; other text
// stays a plain JSON string.
json textJson(const std::string& s) {
  if (auto units = illFormedUtf16Units(s)) return json{{"utf16", *units}};
  return s;
}

// The counterpart of value() in the loader. Each accessor is dereferenced unchecked, which holds
// only because the case has already established the kind. A new kind needs a case here, or it
// falls through to null at the end.
json valueJson(const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::Null:
      return nullptr;
    case K::Bool:
      return *v.asBool();
    case K::Int:
      return *v.asInt();
    case K::Double:
      // Deliberately not passed through coordinate(): a double 3.0 must be written as 3.0, because
      // a bare 3 would load as an integer value.
      return *v.asDouble();
    case K::String:
      return textJson(*v.asString());
    case K::Url:
      return json{{"url", v.asUrl()->text}};
    case K::Point:
      // Geometry may drop the decimal point, since the loader reads it with num(). The inner
      // braces make a JSON array because their first element is a number; a pair starting with a
      // string would be taken for a key and its value.
      return json{{"point", {coordinate(v.asPoint()->x), coordinate(v.asPoint()->y)}}};
    case K::Size:
      return json{{"size", {coordinate(v.asSize()->width), coordinate(v.asSize()->height)}}};
    case K::Rect:
      return json{{"rect", rectJson(*v.asRect())}};
    case K::Range:
      return json{{"range", {v.asRange()->location, v.asRange()->length}}};
    case K::Error:
      return json{{"error", static_cast<int>(*v.asError())}};
    case K::Element:
      // Only references by scene name can be written; a live handle cannot.
      if (auto* r = v.asElement()->as<NameRef>()) return json{{"ref", r->name}};
      return nullptr;
    case K::Array: {
      // Made an array explicitly, so that an empty one is written as [] and not as null.
      json out = json::array();
      for (const Value& item : *v.asArray()) out.push_back(valueJson(item));
      return out;
    }
  }
  return nullptr;
}

// Needed ahead of effectJson because effects can contain nodes, applications and windows, whose
// own writers are further down.
json nodeJson(const NodeSpec& n);
json appJson(const AppSpec& a);
json extraWindowJson(const ExtraWindow& w, bool front);

// Starts as a null json and turns into an object at the first j["effect"]. The words must match
// those that effect() in the loader compares against.
json effectJson(const Effect& e) {
  json j;
  auto withTarget = [&](const char* kind) {
    j["effect"] = kind;
    if (!e.target.empty()) j["target"] = e.target;
  };
  auto withPid = [&](const char* kind) {
    j["effect"] = kind;
    if (e.pid != 0) j["pid"] = e.pid;
  };
  using K = Effect::Kind;
  switch (e.kind) {
    case K::SetAttribute:
      withTarget("set");
      j["attribute"] = e.attribute;
      j["value"] = valueJson(e.value);
      break;
    case K::RemoveAttribute:
      withTarget("remove_attribute");
      j["attribute"] = e.attribute;
      break;
    case K::AddNodes: {
      withTarget("add");
      if (e.target.empty() && e.pid != 0) j["pid"] = e.pid;
      json nodes = json::array();
      for (const NodeSpec& n : e.nodes) nodes.push_back(nodeJson(n));
      j["nodes"] = nodes;
      break;
    }
    case K::RemoveNode:
      withTarget("remove");
      break;
    // The kind is named after the frame, but its word in the file is "open_menu"; likewise
    // ClearFrame is "close_menu".
    case K::SetFrame:
      withTarget("open_menu");
      j["frame"] = rectJson(e.frame);
      break;
    case K::ClearFrame:
      withTarget("close_menu");
      break;
    case K::ShiftFrames:
      withTarget("shift");
      j["by"] = {coordinate(e.delta.x), coordinate(e.delta.y)};
      break;
    case K::Focus:
      withTarget("focus");
      break;
    case K::Activate:
      withPid("activate");
      break;
    case K::Quit:
      withPid("quit");
      break;
    case K::SetError:
      withTarget("error");
      j["attribute"] = e.attribute;
      j["status"] = static_cast<int>(e.status);
      break;
    case K::ClearError:
      withTarget("clear_error");
      j["attribute"] = e.attribute;
      break;
    case K::SetHung:
      // A target takes precedence; the pid is written only when there is no target and the pid is
      // not 0.
      if (e.target.empty())
        withPid("hang");
      else
        withTarget("hang");
      // True is what the loader assumes for a missing "hung", so only false needs saying.
      if (!e.flag) j["hung"] = false;
      break;
    case K::SetCost:
      if (e.target.empty())
        withPid("cost");
      else
        withTarget("cost");
      j["seconds"] = e.seconds;
      break;
    case K::Launch:
      j["effect"] = "launch";
      // Only the first element is written, and the test for empty guards front(), which is
      // undefined on an empty container.
      if (!e.app.empty()) j["app"] = appJson(e.app.front());
      break;
    case K::AddWindow:
      j["effect"] = "add_window";
      if (!e.window.empty()) j["window"] = extraWindowJson(e.window.front(), e.front);
      break;
    case K::RemoveWindow:
      j["effect"] = "remove_window";
      j["number"] = e.number;
      break;
  }
  return j;
}

json effectsJson(const std::vector<Effect>& effects) {
  json out = json::array();
  for (const Effect& e : effects) out.push_back(effectJson(e));
  return out;
}

json behaviourJson(const Behaviour& b) {
  json j{{"do", effectsJson(b.effects)}};
  if (b.delay != 0) j["after"] = b.delay;
  return j;
}

// One behaviour as an object, several as an array, as the loader takes them.
json behavioursJson(const std::multimap<std::string, Behaviour>& table) {
  json out = json::object();
  for (auto it = table.begin(); it != table.end();) {
    // The table may hold a key several times, and equal_range gives its entries in insertion
    // order. Continuing at range.second goes to the next distinct key, so each list is built once.
    auto range = table.equal_range(it->first);
    json list = json::array();
    for (auto b = range.first; b != range.second; ++b) list.push_back(behaviourJson(b->second));
    // A list of one is unwrapped to the bare object. Both forms load alike, but a fixed choice
    // keeps the output the same from one save to the next.
    out[it->first] = list.size() == 1 ? list[0] : list;
    it = range.second;
  }
  return out;
}

json statusMapJson(const std::map<std::string, AXStatus>& m) {
  json out = json::object();
  for (const auto& [k, s] : m) out[k] = static_cast<int>(s);
  return out;
}

json valueMapJson(const std::map<std::string, Value>& m) {
  json out = json::object();
  for (const auto& [k, v] : m) out[k] = valueJson(v);
  return out;
}

// The keys a node and the application element share.
void scriptingJson(const NodeSpec& n, json& j) {
  if (!n.readErrors.empty()) j["errors"] = statusMapJson(n.readErrors);
  if (!n.actionErrors.empty()) j["actionErrors"] = statusMapJson(n.actionErrors);
  if (!n.writeRules.empty()) {
    json w = json::object();
    for (const auto& [k, r] : n.writeRules) {
      if (r.mode == WriteMode::Apply)
        w[k] = "apply";
      else if (r.mode == WriteMode::Ignore)
        w[k] = "ignore";
      else if (r.status == AXStatus::Failure)
        w[k] = "refuse";
      else
        w[k] = json{{"refuse", static_cast<int>(r.status)}};
    }
    j["writes"] = w;
  }
  if (!n.onAction.empty()) j["on"] = behavioursJson(n.onAction);
  if (!n.onWrite.empty()) j["onWrite"] = behavioursJson(n.onWrite);
  if (!n.overrides.empty()) j["overrides"] = valueMapJson(n.overrides);
  if (n.pidError) j["pidError"] = static_cast<int>(*n.pidError);
}

json nodeJson(const NodeSpec& n) {
  json j{{"role", n.role}};
  if (!n.name.empty()) j["name"] = n.name;
  if (n.subrole) j["subrole"] = *n.subrole;
  // A copy, because the title and value are taken out as they get keys of their own; what is left
  // goes under "attributes" and nothing is written twice.
  std::map<std::string, Value> rest = n.attributes;
  // Only a string title moves to "title", since the loader accepts nothing else there. A title of
  // another kind stays in "attributes", where any value is allowed.
  if (auto t = rest.find("AXTitle"); t != rest.end() && t->second.isString()) {
    j["title"] = textJson(*t->second.asString());
    rest.erase(t);
  }
  if (auto v = rest.find("AXValue"); v != rest.end()) {
    j["value"] = valueJson(v->second);
    rest.erase(v);
  }
  if (!rest.empty()) j["attributes"] = valueMapJson(rest);
  if (n.frame) j["frame"] = rectJson(*n.frame);
  if (n.windowNumber) j["windowNumber"] = *n.windowNumber;
  if (n.ownerPid) j["pid"] = *n.ownerPid;
  if (!n.settable.empty()) j["settable"] = n.settable;
  if (!n.actions.empty()) j["actions"] = n.actions;
  if (!n.children.empty()) {
    json kids = json::array();
    for (const NodeSpec& c : n.children) kids.push_back(nodeJson(c));
    j["children"] = kids;
  }
  scriptingJson(n, j);
  if (n.cost) j["cost"] = *n.cost;
  if (n.hung) j["hung"] = true;
  return j;
}

// The caller skips Regular, so in practice the default branch serves values outside the named
// ones.
const char* policyName(platform::ActivationPolicy p) {
  switch (p) {
    case platform::ActivationPolicy::Accessory:
      return "accessory";
    case platform::ActivationPolicy::Prohibited:
      return "prohibited";
    default:
      return "regular";
  }
}

json appJson(const AppSpec& a) {
  json j{{"pid", a.pid}};
  if (a.name) j["name"] = *a.name;
  if (a.bundleId) j["bundleId"] = *a.bundleId;
  if (a.bundlePath) j["bundlePath"] = *a.bundlePath;
  if (a.executablePath) j["executablePath"] = *a.executablePath;
  if (a.policy != platform::ActivationPolicy::Regular) j["policy"] = policyName(a.policy);
  if (a.terminated) j["terminated"] = true;
  if (a.hung) j["hung"] = true;
  if (a.batchFails) j["batchFails"] = true;
  if (a.callCost != 0) j["callCost"] = a.callCost;
  // The root's title is the application's name unless the scene says more.
  std::map<std::string, Value> attrs = a.root.attributes;
  // The loader sets the title from the name by itself. With the name "Editor", a title "Editor" is
  // dropped, while "Editor 2" stays in "attributes" and replaces the derived title on loading.
  if (auto t = attrs.find("AXTitle"); t != attrs.end() && a.name && t->second == Value(*a.name))
    attrs.erase(t);
  if (!attrs.empty()) j["attributes"] = valueMapJson(attrs);
  if (!a.root.settable.empty()) j["settable"] = a.root.settable;
  if (!a.root.actions.empty()) j["actions"] = a.root.actions;
  scriptingJson(a.root, j);
  json windows = json::array();
  // Children of menu bar, window, menu bar give "menuBar" for the first and "windows" for the
  // other two, so the order survives.
  for (const NodeSpec& c : a.root.children) {
    // The loader puts "menuBar" first, so only a leading menu bar goes there.
    if (c.role == "AXMenuBar" && windows.empty() && !j.contains("menuBar"))
      j["menuBar"] = nodeJson(c);
    else
      windows.push_back(nodeJson(c));
  }
  if (!windows.empty()) j["windows"] = windows;
  if (a.extrasMenuBar) j["extrasMenuBar"] = nodeJson(*a.extrasMenuBar);
  if (!a.focusedElement.empty()) j["focused"] = a.focusedElement;
  if (!a.focusedWindow.empty()) j["focusedWindow"] = a.focusedWindow;
  if (!a.mainWindow.empty()) j["mainWindow"] = a.mainWindow;
  return j;
}

// The optional fields are tested for presence, not for truth, so an onScreen of false is written.
// Starting from an explicit object makes a window with nothing set come out as {}, which the
// loader needs.
json extraWindowJson(const ExtraWindow& w, bool front) {
  json j = json::object();
  const platform::WindowInfo& i = w.info;
  if (i.number) j["number"] = *i.number;
  if (i.title) j["title"] = *i.title;
  if (i.ownerPid) j["ownerPid"] = *i.ownerPid;
  if (i.ownerName) j["ownerName"] = *i.ownerName;
  if (i.layer) j["layer"] = *i.layer;
  if (i.alpha) j["alpha"] = *i.alpha;
  if (i.bounds) j["bounds"] = rectJson(*i.bounds);
  if (i.onScreen) j["onScreen"] = *i.onScreen;
  if (!w.shareable) j["shareable"] = false;
  if (front) j["front"] = true;
  return j;
}

json identityJson(const platform::CodeIdentity& id) {
  using S = platform::CodeIdentity::State;
  json j = json::object();
  // Ok writes nothing, because the loader takes a missing state as "ok".
  switch (id.state) {
    case S::Ok:
      break;
    case S::NoSigningInfo:
      j["state"] = "noSigningInfo";
      break;
    case S::Invalid:
      j["state"] = "invalid";
      break;
    case S::NotFound:
      j["state"] = "notFound";
      break;
  }
  if (id.identifier) j["identifier"] = *id.identifier;
  return j;
}

// Returns an empty object when nothing differs from a default ParentSpec; sceneObject then leaves
// the key out.
json parentJson(const ParentSpec& p) {
  const ParentSpec d;
  json j = json::object();
  if (p.pid) j["pid"] = *p.pid;
  // Compares the two fields that identityJson writes. A field added to one place belongs in the
  // other.
  if (p.identity.state != d.identity.state || p.identity.identifier != d.identity.identifier)
    j["identity"] = identityJson(p.identity);
  if (p.executablePath != d.executablePath) j["executablePath"] = p.executablePath;
  if (p.argv != d.argv) j["argv"] = p.argv;
  if (p.env != d.env) j["env"] = p.env;
  if (!p.argumentsReadable) j["argumentsReadable"] = false;
  return j;
}

// The order of the statements does not affect the file, because the library sorts object keys. A
// field still at its default is left out, so changing a default in Scene also changes what older
// files mean.
json sceneObject(const Scene& s) {
  const Scene d;
  json j = json::object();
  if (!s.apps.empty()) {
    json apps = json::array();
    for (const AppSpec& a : s.apps) apps.push_back(appJson(a));
    j["apps"] = apps;
  }
  // Front windows come first, then the others. This loads back into the same two lists, since the
  // loader keeps order only within each.
  if (!s.frontWindows.empty() || !s.extraWindows.empty()) {
    json w = json::array();
    for (const ExtraWindow& e : s.frontWindows) w.push_back(extraWindowJson(e, true));
    for (const ExtraWindow& e : s.extraWindows) w.push_back(extraWindowJson(e, false));
    j["windows"] = w;
  }
  if (s.front) j["front"] = *s.front;
  if (json p = parentJson(s.parent); !p.empty()) j["parent"] = p;
  if (s.ownPid) j["ownPid"] = *s.ownPid;
  // Both parts are written even if only one differs. The loader clears the identifier as soon as
  // "ownBundle" is present, so a changed path alone would lose it; null records that there is
  // none.
  if (s.ownBundle.identifier != d.ownBundle.identifier || s.ownBundle.path != d.ownBundle.path) {
    j["ownBundle"] = {{"path", s.ownBundle.path}};
    j["ownBundle"]["identifier"] = s.ownBundle.identifier ? json(*s.ownBundle.identifier) : json(nullptr);
  }
  if (!s.identities.empty()) {
    json m = json::object();
    // As strings the pids sort by character, so "10" comes before "9" in the file.
    for (const auto& [pid, id] : s.identities) m[std::to_string(pid)] = identityJson(id);
    j["identities"] = m;
  }
  if (!s.responsible.empty()) {
    json m = json::object();
    for (const auto& [pid, r] : s.responsible) m[std::to_string(pid)] = r;
    j["responsible"] = m;
  }
  if (s.hasResponsibilityLookup) j["hasResponsibilityLookup"] = true;
  // If either permission is missing both are written, so the pair can be read without knowing the
  // defaults.
  if (!s.trusted || !s.captureAllowed)
    j["permissions"] = {{"accessibility", s.trusted}, {"screenCapture", s.captureAllowed}};
  if (s.shareableError) j["shareableError"] = *s.shareableError;
  if (s.captureError) j["captureError"] = *s.captureError;
  if (s.captureHangSeconds != d.captureHangSeconds) j["captureHangSeconds"] = s.captureHangSeconds;
  if (s.windowListUnavailable) j["windowListUnavailable"] = true;
  if (!(s.pointer == d.pointer)) j["pointer"] = {coordinate(s.pointer.x), coordinate(s.pointer.y)};
  if (s.scale != d.scale) j["scale"] = s.scale;
  if (s.idleSeconds != d.idleSeconds) j["idleSeconds"] = s.idleSeconds;
  if (s.uptime != d.uptime) j["uptime"] = s.uptime;
  if (!s.installed.empty()) {
    json list = json::array();
    for (const InstalledApp& i : s.installed) {
      json e{{"path", i.path}};
      if (!i.name.empty()) e["name"] = i.name;
      if (!i.bundleId.empty()) e["bundleId"] = i.bundleId;
      list.push_back(e);
    }
    j["installed"] = list;
  }
  if (s.appSearchStarts != d.appSearchStarts || s.appSearchGatherSeconds != d.appSearchGatherSeconds)
    j["appSearch"] = {{"starts", s.appSearchStarts}, {"gatherSeconds", s.appSearchGatherSeconds}};
  if (s.lookupError) j["lookupError"] = {{"code", s.lookupError->first}, {"message", s.lookupError->second}};
  if (!s.timeline.empty()) {
    json t = json::array();
    for (const TimedEffects& e : s.timeline) t.push_back({{"at", e.at}, {"do", effectsJson(e.effects)}});
    j["timeline"] = t;
  }
  return j;
}

// Bytes that are neither UTF-8 nor encoded surrogates cannot come from a
// loaded scene; they are replaced rather than lose the whole file.
std::string scalar(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Tells write() whether a value fits on one line. [1, 2] and {"rect": [0, 0, 5, 5]} do; [[1, 2]]
// does not, nor does {"do": [{"effect": "focus"}]}, whose array holds an object. An object with
// two keys does not either.
bool flat(const json& j) {
  if (j.is_array()) {
    for (const json& item : j)
      if (item.is_structured()) return false;
    return true;
  }
  // Small tagged values ({"ref": "n3"}, {"size": [3, 4]}) stay on one line.
  return j.is_object() && j.size() == 1 && !j.begin()->is_object() &&
         (!j.begin()->is_array() || flat(*j.begin()));
}

// One key per line, one space of indent per level; arrays of plain values
// and tagged values on one line, so that frames read as frames.
void write(const json& j, int depth, std::string& out) {
  if (!j.is_structured()) {
    out += scalar(j);
    return;
  }
  // Has to precede the general case, which would put a blank line between the brackets of an empty
  // object.
  if (j.empty()) {
    out += j.is_array() ? "[]" : "{}";
    return;
  }
  if (flat(j)) {
    if (j.is_array()) {
      out += "[";
      for (size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + scalar(j[i]);
      out += "]";
    } else {
      out += "{" + scalar(j.begin().key()) + ": ";
      // The value here is a scalar or a flat array, so this call adds no line break and the depth
      // has no effect.
      write(*j.begin(), depth, out);
      out += "}";
    }
    return;
  }
  // At depth 0 the entries are indented by one space and the closing bracket by none.
  const std::string inner(static_cast<size_t>(depth + 1), ' ');
  out += j.is_array() ? "[\n" : "{\n";
  bool first = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // The separator goes before each entry but the first, so no comma trails the last one.
    out += first ? "" : ",\n";
    first = false;
    out += inner;
    // key() may be called only on an object's iterator; on an array's it throws. scalar() adds the
    // quotes and escapes.
    if (j.is_object()) out += scalar(it.key()) + ": ";
    write(*it, depth + 1, out);
  }
  out += "\n" + std::string(static_cast<size_t>(depth), ' ') + (j.is_array() ? "]" : "}");
}

}  // namespace

// Ends the text with a newline, which write() itself does not add at the outermost level.
std::string sceneJson(const Scene& scene) {
  std::string out;
  write(sceneObject(scene), 0, out);
  return out + "\n";
}

bool saveSceneFile(const Scene& scene, const std::string& path, std::string* error) {
  // Binary mode keeps "\n" as one byte on each platform, without which the files would differ
  // between them.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << sceneJson(scene);
  // Closed before the test, because buffered bytes may reach the disk only now and a failure then
  // shows in the stream state. A file that could not be opened ends in the same test.
  out.close();
  if (!out) {
    if (error) *error = "cannot write scene file " + path;
    return false;
  }
  return true;
}

}  // namespace tamsel::sim
