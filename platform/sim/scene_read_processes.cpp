/*
 * Reads the process parts of a scene: a code identity, the starting process, and pids written as
 * object keys. parent() hands its nested identity to identity() with a longer location, so an
 * error points inside it. Fields left out of a parent keep the struct's defaults, and malformed
 * ones throw through bad().
 */
#include "platform/sim/scene_read_processes.h"

#include <exception>

#include "platform/sim/scene_read_values.h"

namespace tamsel::sim::scene_read {

platform::CodeIdentity identity(const json& j, const std::string& where) {
  allowKeys(j, where, {"state", "identifier"});
  platform::CodeIdentity id;
  // No state means "ok", so {"identifier": "a.b"} reads as an Ok identity. A null state is not an
  // absent one: str() throws on it.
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
  // Unlike the state, a null identifier counts as absent.
  if (j.contains("identifier") && !j["identifier"].is_null())
    id.identifier = str(j["identifier"], where + ".identifier");
  return id;
}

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

Pid pidKey(const std::string& key, const std::string& where) {
  try {
    size_t used = 0;
    long v = std::stol(key, &used);
    // stol stops at the first character it cannot use: "12ab" gives 12 with used = 2 against a
    // size of 4, and falls through to bad(). An empty key, or one too large for long, makes stol
    // throw and ends in the same error.
    if (used == key.size()) return static_cast<Pid>(v);
  } catch (const std::exception&) {
  }
  bad(where, "key \"" + key + "\" is not a pid");
}

}  // namespace tamsel::sim::scene_read
