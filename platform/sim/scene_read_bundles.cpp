/*
 * Turns scene JSON into structs for an installed bundle and for an item on disk. Both readers
 * start from a default struct, overwrite what the JSON names and return it by value. A malformed
 * value ends in bad(), which throws, so no half-read struct reaches the caller. The location
 * string grows with each nested field, so an error names the exact spot.
 */
#include "platform/sim/scene_read_bundles.h"

#include "platform/sim/scene_read_values.h"

namespace tamsel::sim::scene_read {

namespace {

// A value that is not a string keeps its key with an empty optional, so it stays distinct from an
// absent entry: {"A": "x", "B": 5} gives A = "x" and B = nullopt.
platform::InfoDictionary infoDictionary(const json& j, const std::string& where) {
  if (!j.is_object()) bad(where, "expected an object");
  platform::InfoDictionary d;
  for (auto it = j.begin(); it != j.end(); ++it)
    d[it.key()] =
        it.value().is_string() ? std::optional<std::string>(it.value().get<std::string>()) : std::nullopt;
  return d;
}

}  // namespace

InstalledApp installedApp(const json& j, const std::string& at) {
  // Comes first because it also rejects non-objects. The contains() tests below matter too:
  // operator[] on a const json must not be given a missing key.
  allowKeys(j, at, {"path", "name", "bundleId", "info", "localizedInfo", "executable", "executableState"});
  InstalledApp ia;
  if (!j.contains("path")) bad(at, "missing \"path\"");
  ia.path = str(j["path"], at + ".path");
  if (j.contains("name")) ia.name = str(j["name"], at + ".name");
  if (j.contains("bundleId")) ia.bundleId = str(j["bundleId"], at + ".bundleId");
  if (j.contains("info")) ia.info = infoDictionary(j["info"], at + ".info");
  if (j.contains("localizedInfo"))
    ia.localizedInfo = infoDictionary(j["localizedInfo"], at + ".localizedInfo");
  if (j.contains("executable")) ia.executable = str(j["executable"], at + ".executable");
  if (j.contains("executableState")) {
    using State = InstalledApp::ExecutableState;
    std::string v = str(j["executableState"], at + ".executableState");
    // An absent state keeps the struct's default, but an unknown spelling throws.
    if (v == "executable")
      ia.executableState = State::Executable;
    else if (v == "plain")
      ia.executableState = State::Plain;
    else if (v == "folder")
      ia.executableState = State::Folder;
    else if (v == "missing")
      ia.executableState = State::Missing;
    else
      bad(at + ".executableState", "expected \"executable\", \"plain\", \"folder\" or \"missing\"");
  }
  return ia;
}

DiskItem diskItem(const json& j, const std::string& where) {
  DiskItem d;
  if (j.is_string()) {
    std::string k = j.get<std::string>();
    if (k == "folder")
      d.kind = DiskItem::Kind::Folder;
    else if (k == "file")
      d.kind = DiskItem::Kind::File;
    else if (k == "executable")
      d.kind = DiskItem::Kind::Executable;
    else
      bad(where, "expected \"folder\", \"file\", \"executable\", {\"link\"} or {\"unreadable\"}");
    return d;
  }
  allowKeys(j, where, {"link", "unreadable"});
  // Equal answers mean both keys or neither: {} compares false with false and is refused, {"link":
  // "/a"} compares true with false and passes.
  if (j.contains("link") == j.contains("unreadable"))
    bad(where, "expected one of \"link\" or \"unreadable\"");
  if (j.contains("link")) {
    d.kind = DiskItem::Kind::Link;
    d.target = str(j["link"], where + ".link");
  } else {
    d.kind = DiskItem::Kind::Unreadable;
    d.error = str(j["unreadable"], where + ".unreadable");
  }
  return d;
}

}  // namespace tamsel::sim::scene_read
