/*
 * Builds the errors that handlers throw and classifies error codes by whether the action can have
 * reached the target. The three builders differ only in the "delivery" entry they put into the
 * extra map, while deliveryFor derives the class from the code alone.
 */
#include "main/frame/failure.h"

namespace tamsel {

const std::set<std::string> MUTATING_COMMANDS = {"press", "setText", "type",          "key",
                                                 "click", "scroll",  "scrollElement", "semantic"};

const std::set<std::string> NOT_DELIVERED_CODES = {
    "TARGET_CHANGED",   "TARGET_UNVERIFIABLE", "SECURE_FIELD",     "STALE_OBSERVATION", "ELEMENT_UNKNOWN",
    "NOT_OBSERVED",     "ELEMENT_GONE",        "NOT_PRESSABLE",    "NOT_EDITABLE",      "POINT_OUTSIDE_APP",
    "KEY_UNKNOWN",      "KEY_MISSING",         "NOT_SUPPORTED",    "NOT_SCROLLABLE",    "OPTION_NOT_FOUND",
    "AMBIGUOUS_OPTION", "OPTION_REQUIRED",     "STATE_UNKNOWN",    "MENU_ALREADY_OPEN", "APP_GONE",
    "WINDOW_NOT_FOUND", "HANDSHAKE_REQUIRED",  "UNKNOWN_COMMAND",  "BAD_REQUEST"};

namespace {
Failure withDelivery(std::string code, std::string message, Json extra, const char* delivery) {
  // Indexing a non-object JSON value by key would throw, so such an extra is dropped first. A
  // "delivery" the caller had put in is overwritten.
  if (!extra.is_object()) extra = Json::object();
  extra["delivery"] = delivery;
  return Failure{std::move(code), std::move(message), std::move(extra)};
}
}  // namespace

Failure fail(std::string code, std::string message, Json extra) {
  if (!extra.is_object()) extra = Json::object();
  return Failure{std::move(code), std::move(message), std::move(extra)};
}

Failure uncertain(std::string code, std::string message, Json extra) {
  return withDelivery(std::move(code), std::move(message), std::move(extra), "uncertain");
}

Failure undelivered(std::string code, std::string message, Json extra) {
  return withDelivery(std::move(code), std::move(message), std::move(extra), "not_delivered");
}

// Unlisted codes fall on the cautious side: "KEY_UNKNOWN" gives "not_delivered", but a new code
// gives "uncertain" until it is added to the set.
std::string deliveryFor(const std::string& code) {
  return NOT_DELIVERED_CODES.count(code) ? "not_delivered" : "uncertain";
}

}  // namespace tamsel
