#include "main/binding/tokens.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <limits>

#include "main/ax/refused_calls.h"
#include "main/frame/failure.h"
#include "platform/platform.h"

namespace tamsel::binding {

namespace {

std::string freshToken() {
  uuid_t id;
  uuid_generate_random(id);
  // A UUID in text form has 36 characters, and the last byte holds the terminating zero.
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

double nowOr(std::optional<double> now) { return now ? *now : platform::clock().uptime(); }

}  // namespace

BindingTables& bindingTables() {
  static BindingTables tables;
  return tables;
}

void resetBindingTables() { bindingTables() = BindingTables{}; }

std::string issueBinding(const std::string& digest, std::optional<double> now) {
  auto& t = bindingTables();
  std::string token = freshToken();
  t.targetBindings[token] = digest;
  t.targetBindingIssued[token] = nowOr(now);
  t.targetBindingOrder.push_back(token);
  while (t.targetBindingOrder.size() > MAX_LIVE_TOKENS) {
    std::string oldest = t.targetBindingOrder.front();
    t.targetBindingOrder.erase(t.targetBindingOrder.begin());
    t.targetBindings.erase(oldest);
    t.targetBindingIssued.erase(oldest);
  }
  return token;
}

void forgetBinding(const std::string& token) {
  auto& t = bindingTables();
  t.targetBindings.erase(token);
  t.targetBindingIssued.erase(token);
  std::erase(t.targetBindingOrder, token);
}

void consumeBinding(const std::string& token, const std::string& digest, std::optional<double> now) {
  auto& t = bindingTables();
  auto found = t.targetBindings.find(token);
  if (found != t.targetBindings.end()) {
    std::string stored = std::move(found->second);
    t.targetBindings.erase(found);
    // A token with no recorded issue time gets an infinite age and so counts as expired.
    double issued = -std::numeric_limits<double>::infinity();
    if (auto it = t.targetBindingIssued.find(token); it != t.targetBindingIssued.end()) issued = it->second;
    // Runs before the comparison, so a wrong digest also costs the token. An age of exactly 120
    // seconds still passes.
    forgetBinding(token);
    if (nowOr(now) - issued <= TOKEN_LIFETIME_SECONDS && stored == digest) return;
  }
  throw fail("TARGET_CHANGED");
}

void refuseBoundReplayAfterDispatch(const Json& request, platform::AXStatus status) {
  if (ax::refusedBeforeSending(status)) return;
  if (request.is_object()) {
    auto it = request.find("targetToken");
    if (it != request.end() && it->is_string()) throw fail("ACTION_UNCERTAIN");
  }
}

}  // namespace tamsel::binding
