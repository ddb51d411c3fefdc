// JSON scene files (format in docs/scenes.md). Strict: an unknown key or a
// value of the wrong type is an error naming where it is, so a typo in a
// scene never silently gives a different desktop.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/scene.h"
#include "platform/sim/scene_read_apps.h"
#include "platform/sim/scene_read_behaviours.h"
#include "platform/sim/scene_read_bundles.h"
#include "platform/sim/scene_read_processes.h"
#include "platform/sim/scene_read_values.h"

namespace tamsel::sim {
namespace scene_read {
namespace {

// Reads the top-level object key by key. Every key is optional: an absent one leaves the default
// that Scene was constructed with, so an empty object gives a default scene. Errors leave as
// exceptions, so a half-read Scene never reaches a caller.
Scene scene(const json& j) {
  const std::string where = "scene";
  // A key that is read further down must be in this list too, or a scene using it is rejected
  // before the read is reached.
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
             "commandKeyIsControl",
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
             "lookupError",
             "disk",
             "home",
             "walkItemSeconds",
             "timeline"});
  Scene s;
  // j is const, and nlohmann::json leaves operator[] on a const object undefined for a missing
  // key, so the lookups here sit behind contains().
  if (j.contains("apps")) {
    const json& a = j["apps"];
    if (!a.is_array()) bad("apps", "expected an array");
    // The index starts the location shown in errors, and app() and node() extend it: a bad title
    // in the first application's second window reads "apps[0] (pid 42).windows[1].title".
    for (size_t i = 0; i < a.size(); ++i) s.apps.push_back(app(a[i], "apps[" + std::to_string(i) + "]"));
  }
  if (j.contains("windows")) {
    const json& w = j["windows"];
    if (!w.is_array()) bad("windows", "expected an array");
    for (size_t i = 0; i < w.size(); ++i) {
      // The flag picks one of two lists, and each list keeps file order. With "front" true, false,
      // true, entries 0 and 2 go to frontWindows and entry 1 to extraWindows.
      bool front = false;
      ExtraWindow e = extraWindow(w[i], "windows[" + std::to_string(i) + "]", &front);
      (front ? s.frontWindows : s.extraWindows).push_back(std::move(e));
    }
  }
  // An explicit null counts as leaving the key out: the default of s.front stays.
  if (j.contains("front") && !j["front"].is_null()) s.front = pid(j["front"], "front");
  if (j.contains("parent")) s.parent = parent(j["parent"], "parent");
  if (j.contains("ownPid")) s.ownPid = pid(j["ownPid"], "ownPid");
  if (j.contains("ownBundle")) {
    const json& b = j["ownBundle"];
    allowKeys(b, "ownBundle", {"identifier", "path"});
    // Giving ownBundle at all drops the default identifier, so {"path": "/x"} yields a bundle
    // without one, as does an explicit null. The path is not reset and keeps its default when
    // absent.
    s.ownBundle.identifier.reset();
    if (b.contains("identifier") && !b["identifier"].is_null())
      s.ownBundle.identifier = str(b["identifier"], "ownBundle.identifier");
    if (b.contains("path")) s.ownBundle.path = str(b["path"], "ownBundle.path");
  }
  if (j.contains("identities")) {
    const json& m = j["identities"];
    if (!m.is_object()) bad("identities", "expected an object keyed by pid");
    // JSON object keys are strings, so pidKey() turns each into the pid that indexes the map.
    for (auto it = m.begin(); it != m.end(); ++it)
      s.identities[pidKey(it.key(), "identities")] = identity(it.value(), "identities." + it.key());
  }
  if (j.contains("responsible")) {
    const json& m = j["responsible"];
    if (!m.is_object()) bad("responsible", "expected an object keyed by pid");
    // The value is a pid as well: {"42": 7} stores 7 under 42.
    for (auto it = m.begin(); it != m.end(); ++it)
      s.responsible[pidKey(it.key(), "responsible")] = pid(it.value(), "responsible." + it.key());
  }
  if (j.contains("hasResponsibilityLookup"))
    s.hasResponsibilityLookup = boolean(j["hasResponsibilityLookup"], "hasResponsibilityLookup");
  if (j.contains("permissions")) {
    const json& p = j["permissions"];
    allowKeys(p, "permissions", {"accessibility", "screenCapture"});
    // The two permissions are independent; giving one leaves the other at its default.
    if (p.contains("accessibility")) s.trusted = boolean(p["accessibility"], "permissions.accessibility");
    if (p.contains("screenCapture"))
      s.captureAllowed = boolean(p["screenCapture"], "permissions.screenCapture");
  }
  if (j.contains("commandKeyIsControl"))
    s.commandKeyIsControl = boolean(j["commandKeyIsControl"], "commandKeyIsControl");
  if (j.contains("shareableError")) s.shareableError = str(j["shareableError"], "shareableError");
  if (j.contains("captureError")) s.captureError = str(j["captureError"], "captureError");
  if (j.contains("captureHangSeconds"))
    s.captureHangSeconds = num(j["captureHangSeconds"], "captureHangSeconds");
  if (j.contains("windowListUnavailable"))
    s.windowListUnavailable = boolean(j["windowListUnavailable"], "windowListUnavailable");
  if (j.contains("pointer")) {
    // The indexing below relies on having asked numbers() for two values.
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
      s.installed.push_back(installedApp(a[i], at));
    }
  }
  if (j.contains("appSearch")) {
    const json& a = j["appSearch"];
    allowKeys(a, "appSearch", {"starts", "gatherSeconds", "results"});
    if (a.contains("results")) s.appSearchResults = strings(a["results"], "appSearch.results");
    if (a.contains("starts")) s.appSearchStarts = boolean(a["starts"], "appSearch.starts");
    if (a.contains("gatherSeconds"))
      s.appSearchGatherSeconds = num(a["gatherSeconds"], "appSearch.gatherSeconds");
  }
  if (j.contains("disk")) {
    const json& m = j["disk"];
    if (!m.is_object()) bad("disk", "expected an object keyed by path");
    // The path is stored as the scene spells it; nothing is normalised here.
    for (auto it = m.begin(); it != m.end(); ++it)
      s.disk[it.key()] = diskItem(it.value(), "disk." + it.key());
  }
  if (j.contains("home")) s.home = str(j["home"], "home");
  if (j.contains("walkItemSeconds")) s.walkItemSeconds = num(j["walkItemSeconds"], "walkItemSeconds");
  if (j.contains("lookupError")) {
    const json& e = j["lookupError"];
    allowKeys(e, "lookupError", {"code", "message"});
    // The presence of the object is enough to set the error: {} stores the code -10814 with an
    // empty message.
    int code = e.contains("code") ? static_cast<int>(integer(e["code"], "lookupError.code")) : -10814;
    std::string msg = e.contains("message") ? str(e["message"], "lookupError.message") : "";
    s.lookupError = std::make_pair(code, msg);
  }
  if (j.contains("timeline")) {
    const json& t = j["timeline"];
    if (!t.is_array()) bad("timeline", "expected an array");
    // Entries are appended in file order, not sorted by their "at" time.
    for (size_t i = 0; i < t.size(); ++i)
      s.timeline.push_back(timedEffects(t[i], "timeline[" + std::to_string(i) + "]"));
  }
  return s;
}

}  // namespace
}  // namespace scene_read

// Works in two stages, text to JSON and JSON to Scene, each with its own catch so that a syntax
// error can be told from a scene error by its "not valid JSON: " prefix. `error` may be null, and
// it is left untouched on success.
std::optional<Scene> parseScene(const std::string& text, std::string* error) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    if (error) *error = std::string("not valid JSON: ") + e.what();
    return std::nullopt;
  }
  try {
    return scene_read::scene(j);
  } catch (const scene_read::SceneError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// Reads the whole file into memory and hands it to parseScene(), adding the path to whatever that
// reports. `error` may be null here too.
std::optional<Scene> loadSceneFile(const std::string& path, std::string* error) {
  // Binary mode passes the bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read scene file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::stringstream buffer;
  // An empty file leaves the buffer empty, which then fails in parseScene() as invalid JSON rather
  // than as an unreadable file.
  buffer << in.rdbuf();
  // A local string collects the reason, so the path can be put in front of it and a null `error`
  // needs no special case in the parse.
  std::string why;
  auto s = parseScene(buffer.str(), &why);
  if (!s && error) *error = "scene file " + path + ": " + why;
  return s;
}

}  // namespace tamsel::sim
