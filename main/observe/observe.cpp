/*
 * Runs observations under a read deadline and repeats them where one is not enough. observe
 * retries an application's first whole-window observation while it shows no content; observeUntil
 * polls through observe until a condition on the records holds or time runs out. They share the
 * set of warmed pids, which lasts as long as the process unless resetWarmed clears it.
 */
#include "main/observe/observe.h"

#include <algorithm>
#include <cctype>

#include "main/ax/deadline.h"
#include "main/ax/unicode_text.h"
#include "main/frame/request_fields.h"
#include "main/observe/role_sets.h"
#include "main/observe/tree_walk.h"
#include "platform/platform.h"

namespace tamsel::observe {

using platform::Pid;

namespace {

// The waits add up to at most 6 × 0.5 = 3 seconds, on top of the time the observations take.
constexpr int kWarmUpRetries = 6;
constexpr double kWarmUpWait = 0.5;

bool isTrue(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// Each call opens a new deadline, so a retry gets the full budget again.
Json observeInBudget(Pid pid, const ObserveOptions& options) {
  return ax::withDeadline(options.budgetMs, options.readTimeoutMs, [&] { return observeOnce(pid, options); });
}

// Only menus and title-bar buttons: a just-opened application has not filled its window yet.
bool showsContent(const Json& reply) {
  // A reply without an elements array counts as empty. A menu item or a close button is passed
  // over, while a single ordinary button is enough.
  auto elements = reply.find("elements");
  if (elements == reply.end() || !elements->is_array()) return false;
  for (const Json& record : *elements) {
    const Json* role = record.contains("role") ? &record["role"] : nullptr;
    if (!role || !role->is_string() || MENU_ROLES.count(role->get<std::string>())) continue;
    if (isTrue(record, "chrome")) continue;
    return true;
  }
  return false;
}

// The criteria that are set must all hold on the same record; an absent one does not restrict the
// match.
struct UntilCondition {
  int64_t timeoutMs = 5000;
  int64_t intervalMs = 200;
  std::optional<std::string> text;
  std::optional<std::string> role;
  std::optional<std::string> label;
  bool gone = false;
};

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

// "button" becomes "AXButton" and "AXButton" stays as it is. Only the first letter is raised, and
// the comparison is exact, so "textfield" becomes "AXTextfield" and does not match "AXTextField".
std::string normalisedRole(std::string role) {
  if (role.rfind("AX", 0) == 0) return role;
  if (!role.empty()) role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
  return "AX" + role;
}

UntilCondition parseUntil(const Json& until) {
  UntilCondition c;
  // Out-of-range numbers are moved to the nearest bound: a timeout of 90000 becomes 60000, an
  // interval of 5 becomes 20. A timeout of 0 means a single look.
  c.timeoutMs = std::clamp<long long>(integerField(until, "timeoutMs", 5000), 0, 60000);
  c.intervalMs = std::clamp<long long>(integerField(until, "intervalMs", 200), 20, 5000);
  c.text = nonEmpty(optionalStringField(until, "text"));
  if (auto role = optionalStringField(until, "role")) c.role = normalisedRole(*role);
  c.label = nonEmpty(optionalStringField(until, "label"));
  c.gone = boolField(until, "gone", false);
  return c;
}

std::string field(const Json& record, const char* key) {
  return optionalStringField(record, key).value_or("");
}

bool matches(const Json& record, const UntilCondition& c) {
  // Without criteria nothing matches: a plain wait then runs to its timeout, and a "gone" wait is
  // met at once.
  if (!c.text && !c.role && !c.label) return false;
  if (isTrue(record, "secure")) return false;
  if (c.text && !text::containsIgnoringCase(field(record, "label"), *c.text) &&
      !text::containsIgnoringCase(field(record, "value"), *c.text)) {
    return false;
  }
  if (c.role && field(record, "role") != *c.role) return false;
  if (c.label && !text::containsIgnoringCase(field(record, "label"), *c.label)) return false;
  return true;
}

bool anyMatches(const Json& reply, const UntilCondition& c) {
  auto elements = reply.find("elements");
  if (elements == reply.end() || !elements->is_array()) return false;
  return std::any_of(elements->begin(), elements->end(), [&](const Json& r) { return matches(r, c); });
}

}  // namespace

std::set<Pid>& warmed() {
  static std::set<Pid> pids;
  return pids;
}

void resetWarmed() { warmed().clear(); }

Json observe(Pid pid, const ObserveOptions& options) {
  double started = platform::clock().uptime();
  Json reply = observeInBudget(pid, options);
  // The pid is marked only after a whole-window observation has returned, so one that throws
  // leaves the warm-up for the next call. Observations of a root element or surface neither mark
  // the pid nor retry.
  if (options.rootElement || options.surface || !warmed().insert(pid).second) return reply;
  // An app that used up the whole budget is slow or hung, not still filling
  // its window: another full budget would only multiply the wait.
  // So is one whose reads ran out of time: it was not empty, it was not read.
  auto outOfTime = [&] {
    return platform::clock().uptime() - started >= options.budgetMs / 1000.0 || ax::requestReads().timedOut;
  };
  for (int retry = 0; retry < kWarmUpRetries && !showsContent(reply) && !outOfTime(); ++retry) {
    platform::clock().runLoop(kWarmUpWait);
    // outOfTime sees this variable by reference, so each attempt is measured alone, without the
    // waits and attempts before it.
    started = platform::clock().uptime();
    reply = observeInBudget(pid, options);
  }
  return reply;
}

Json observeUntil(Pid pid, const ObserveOptions& options, const Json& until) {
  const UntilCondition condition = parseUntil(until);
  const double start = platform::clock().uptime();
  Json reply = observe(pid, options);
  while (true) {
    // Met when a match is found and "gone" is false, or when none is found and "gone" is true.
    const bool met = anyMatches(reply, condition) != condition.gone;
    // Checked after an observation, so at least one is made and the last may end past the timeout.
    if (met || platform::clock().uptime() >= start + condition.timeoutMs / 1000.0) {
      reply["untilMet"] = met;
      return reply;
    }
    platform::clock().runLoop(condition.intervalMs / 1000.0);
    reply = observe(pid, options);
  }
}

}  // namespace tamsel::observe
