// The MCP side of the server: JSON-RPC 2.0 messages in, responses out;
// tools/call goes to the helper it is the parent of.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/mcp/capture_folder.h"
#include "tools/mcp/helper_process.h"

namespace tamsel::mcp {

using Json = nlohmann::json;

/// The one protocol revision this server speaks.
inline constexpr const char* PROTOCOL_VERSION = "2025-06-18";

class McpServer {
 public:
  /// `helperArgv` starts the helper again when the one given has gone.
  McpServer(std::vector<std::string> helperArgv, std::optional<HelperProcess> helper, std::string version);

  /// The response to one message (a parsed line), or none for notifications
  /// and for responses of the client.
  std::optional<Json> handle(const Json& message);

  /// The response to a line that is no JSON.
  static Json parseError();

 private:
  Json initialize(const Json& params) const;
  Json callTool(const Json& params, const Json& id);
  /// The helper's reply to `request`, starting the helper again first when
  /// it has gone; none with `why` set when there is no helper to ask, and
  /// `midway` set when the request reached a helper that then ended.
  std::optional<Json> ask(Json request, std::string* why, bool* midway);

  std::vector<std::string> helperArgv_;
  std::optional<HelperProcess> helper_;
  std::string version_;
  long long nextRequestId_ = 1;
  CaptureFolder captures_;
};

}  // namespace tamsel::mcp
