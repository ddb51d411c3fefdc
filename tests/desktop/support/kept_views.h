// Comparing what a long-lived reader shows of a window with a fresh walk's: the checks of kept facts.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/frame/failure.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {

/// What two observations of the same window must agree on.
inline Json comparedRecords(const Json& reply) {
  Json out = Json::object();
  for (const char* key : {"elements", "window", "surfaces", "complete", "truncated", "failure"}) {
    if (reply.contains(key)) out[key] = reply[key];
  }
  return out;
}

/// The first record that differs, for a failure message.
inline std::string firstDifference(const Json& kept, const Json& fresh) {
  const Json& ea = kept.value("elements", Json::array());
  const Json& eb = fresh.value("elements", Json::array());
  for (size_t i = 0; i < std::min(ea.size(), eb.size()); ++i) {
    if (ea[i] != eb[i]) return "record " + std::to_string(i) + ":\n kept:  " + ea[i].dump() + "\n fresh: " + eb[i].dump();
  }
  std::string outside = "kept " + kept.dump().substr(0, 600) + "\n fresh " + fresh.dump().substr(0, 600);
  if (ea.size() != eb.size()) {
    return std::to_string(ea.size()) + " records kept against " + std::to_string(eb.size()) + " fresh; " + outside;
  }
  return "outside the records: " + outside;
}

/// One observation of the application, through the platform's reader or,
/// with `fresh`, through a service of its own that has read nothing before
/// (made anew in `slot` each time).
inline Json observeThrough(platform::Pid pid, bool fresh, std::unique_ptr<platform::Accessibility>& slot) {
  if (fresh) slot = linuxdesk::makeAtspiAccessibility(false);
  if (fresh) std::swap(platform::current().accessibility, slot);
  Json reply;
  try {
    reply = observe::observe(pid, observe::ObserveOptions{});
  } catch (const Failure& f) {
    reply = Json{{"failure", f.code}, {"message", f.message}};
  }
  if (fresh) std::swap(platform::current().accessibility, slot);
  return reply;
}

/// The first record of the role with the label (any label when empty).
inline std::optional<Json> recordOf(const Json& observation, const std::string& role, const std::string& label) {
  for (const auto& r : observation.value("elements", Json::array())) {
    if (r.value("role", "") == role && (label.empty() || r.value("label", "") == label)) return r;
  }
  return std::nullopt;
}

/// The helper's own `cmd` on `record` of the observation `seen`; a setText
/// writes a text of its own each time (`texts` counts them).
inline Json helperRequest(const char* cmd, platform::Pid pid, const Json& record, const Json& seen, int& texts) {
  Json request{{"cmd", cmd}, {"pid", pid}, {"element", record["id"]}, {"observationId", seen["observationId"]}};
  if (std::string(cmd) == "setText") request["text"] = "set by the helper " + std::to_string(++texts);
  return request;
}

/// The calls `look` sends.
template <class Look>
long long callsSentBy(Look&& look) {
  const long long before = linuxdesk::busStats().sent;
  look();
  return linuxdesk::busStats().sent - before;
}

}  // namespace tamsel::desktoptest
