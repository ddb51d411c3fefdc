#pragma once

#include <set>
#include <string>

#include "main/frame/json.h"

namespace tamsel {

/// The one error a command handler throws; the frame turns it into an
/// error reply. A "delivery" in `extra` fixes the reply's delivery class.
struct Failure {
  std::string code;
  std::string message;
  Json extra = Json::object();
};

Failure fail(std::string code, std::string message = "", Json extra = Json::object());
/// As fail, with "delivery": "uncertain" forced into extra.
Failure uncertain(std::string code, std::string message = "", Json extra = Json::object());
/// As fail, with "delivery": "not_delivered" forced into extra.
Failure undelivered(std::string code, std::string message = "", Json extra = Json::object());

/// "not_delivered" for codes in NOT_DELIVERED_CODES, otherwise "uncertain".
std::string deliveryFor(const std::string& code);

extern const std::set<std::string> MUTATING_COMMANDS;
extern const std::set<std::string> NOT_DELIVERED_CODES;

}  // namespace tamsel
