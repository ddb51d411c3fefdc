#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel {

/// Commands that run without bringing the target application to the front.
extern const std::set<std::string> BACKGROUND_COMMANDS;
/// Default of "frontWatchMs", in milliseconds.
constexpr long long FRONT_WATCH_MS_DEFAULT = 100;

/// One request as a command row sees it: the whole map and the four fields
/// read for every command.
struct Request {
  const Json& json;
  std::string cmd;
  platform::Pid pid = 0;
  std::optional<std::string> windowTitle;
  bool restoreFront = false;
};

/// A command row: reads its own fields, calls its operation, returns the
/// reply map or throws (a Failure, or any error, reported as "FAILED").
using CommandHandler = std::function<Json(const Request&)>;

/// The command table, by exact, case-sensitive name.
const std::map<std::string, CommandHandler>& commandTable();

/// Runs a request, inside the front-keeping wrapper for background commands
/// unless it asks to "activate". Returns the reply map or throws.
Json handle(const Json& request);

/// Reads the common fields and runs the command's row; unknown names fail
/// "UNKNOWN_COMMAND" with the name as message.
Json dispatch(const Json& request);

}  // namespace tamsel
