// The MCP side of the server: JSON-RPC 2.0 messages in, responses out;
// tools/call goes to the helper it is the parent of.
#include "tools/mcp/mcp_server.h"

#include <utility>

#include "tools/mcp/tool_results.h"
#include "tools/mcp/tool_table.h"

namespace tamsel::mcp {
namespace {

// Turns one parsed JSON-RPC message into at most one response. handle() checks the envelope and
// picks the method; callTool() checks the tool and its arguments, stamps the request with a
// command and a running id, and sends it through ask(). ask() starts a helper when none is held
// and drops one that fails to answer. Protocol mistakes become JSON-RPC errors, while failures of
// the helper or of a capture become tool results marked isError. A successful capture also needs
// its PNG read from disk before the result is complete.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;

// Sent to the client by initialize(). Two of the delivery words, not_delivered and uncertain, are
// also set by callTool() itself when no reply comes.
constexpr const char* INSTRUCTIONS =
    "Operates the user's desktop applications while the user keeps working. Loop: apps (find the pid), observe "
    "(numbered element records), act on an element id of the latest observation (press, setText, semantic, "
    "scrollElement; type and key go to the focused element), then read the result's delivery: "
    "delivered_verified (done and read back), delivered_unverified (done, observe to check), not_delivered "
    "(nothing happened), uncertain (observe before continuing). Bind with elementTarget and pass its "
    "targetToken and windowId so that an action lands only on the same element. Ids go stale with the next "
    "observation of the same application.";

Json errorResponse(const Json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json resultResponse(const Json& id, Json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Null, fractions, booleans and structured values are no ids here; such a request is answered with
// a null id.
bool validId(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

}  // namespace

// The helper may be empty, in which case ask() starts one at the first tool call.
McpServer::McpServer(std::vector<std::string> helperArgv, std::optional<HelperProcess> helper, std::string version)
    : helperArgv_(std::move(helperArgv)), helper_(std::move(helper)), version_(std::move(version)) {}

Json McpServer::parseError() { return errorResponse(nullptr, PARSE_ERROR, "Parse error"); }

std::optional<Json> McpServer::handle(const Json& message) {
  // A JSON array is no object either, so a batch gets this single error and none of its entries is
  // run.
  if (!message.is_object()) return errorResponse(nullptr, INVALID_REQUEST, "Invalid Request");
  auto method = message.find("method");
  auto id = message.find("id");
  if (method == message.end()) {
    // A response to a request of ours: this server sends none, so it is dropped.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return errorResponse(id != message.end() && validId(*id) ? *id : Json(nullptr), INVALID_REQUEST,
                         "Invalid Request");
  }
  // This comes before the checks below, so a message without an id gets no answer even when its
  // method is unknown, and a tools/call without one is not run.
  if (id == message.end()) return std::nullopt;  // notifications ask for nothing back
  if (!validId(*id) || !method->is_string() || message.value("jsonrpc", "") != "2.0") {
    return errorResponse(validId(*id) ? *id : Json(nullptr), INVALID_REQUEST, "Invalid Request");
  }
  // Missing params count as an empty object, but an explicit null is refused by the next check.
  Json params = message.contains("params") ? message["params"] : Json::object();
  if (!params.is_object()) return errorResponse(*id, INVALID_PARAMS, "params must be an object");
  const std::string name = *method;
  if (name == "initialize") return resultResponse(*id, initialize(params));
  if (name == "ping") return resultResponse(*id, Json::object());
  if (name == "tools/list") return resultResponse(*id, {{"tools", toolListJson()}});
  if (name == "tools/call") return callTool(params, *id);
  return errorResponse(*id, METHOD_NOT_FOUND, "Method not found: " + name);
}

Json McpServer::initialize(const Json&) const {
  // Only one revision is spoken; a client asking for another one sees this
  // one and decides whether to go on.
  return {{"protocolVersion", PROTOCOL_VERSION},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", "tamsel-mcp"}, {"title", "Tamsel desktop helper"}, {"version", version_}}},
          {"instructions", INSTRUCTIONS}};
}

std::optional<Json> McpServer::ask(Json request, std::string* why, bool* midway) {
  *midway = false;
  // Empty after an earlier exchange failed. One start is tried per call, and its failure leaves
  // helper_ empty, so the next call tries again.
  if (!helper_) {
    StartFailure failure;
    helper_ = HelperProcess::start(helperArgv_, &failure);
    if (!helper_) {
      *why = failure.message;
      return std::nullopt;
    }
  }
  bool sent = false;
  // sent turns true once the whole request line is written, which separates a helper that was
  // already gone from one that ended before replying.
  auto reply = helper_->exchange(request, &sent);
  if (!reply) {
    // The next call starts a new helper, which knows no earlier observation.
    helper_.reset();
    *midway = sent;
    *why = sent ? "the helper ended during the command; observe before continuing"
                : "the helper had ended; the command was not sent; observe again";
  }
  return reply;
}

Json McpServer::callTool(const Json& params, const Json& id) {
  auto nameIt = params.find("name");
  if (nameIt == params.end() || !nameIt->is_string()) return errorResponse(id, INVALID_PARAMS, "name is missing");
  const ToolSpec* tool = findTool(*nameIt);
  if (!tool) return errorResponse(id, INVALID_PARAMS, "Unknown tool: " + nameIt->get<std::string>());
  Json request = params.contains("arguments") ? params["arguments"] : Json::object();
  if (request.is_null()) request = Json::object();
  if (!request.is_object()) return errorResponse(id, INVALID_PARAMS, "arguments must be an object");
  // The frame's own keys are the server's to set.
  request.erase("secret");
  // Written over whatever the arguments hold: {"cmd": "press"} given to observe still goes out as
  // observe.
  request["cmd"] = tool->name;
  // Runs on across helper restarts, starting at 1; the hello uses 0.
  request["id"] = nextRequestId_++;

  bool keepFile = false;
  std::string path;
  if (tool->name == "capture") {
    // An empty path or one that is no string counts as none, and a temporary path replaces it
    // below.
    keepFile = request.contains("path") && request["path"].is_string() && !request["path"].get<std::string>().empty();
    if (keepFile) {
      path = request["path"];
    } else {
      auto fresh = captures_.nextPath();
      if (!fresh) return resultResponse(id, serverFailure("CAPTURE_FAILED", "no folder for the picture"));
      path = *fresh;
      request["path"] = path;
    }
  }

  std::string why;
  bool midway = false;
  // Noted before ask() can start a helper. With none held and a failed start the code is
  // HELPER_UNAVAILABLE; a held helper that died, or a new one that ended during the command, gives
  // HELPER_GONE.
  const bool hadHelper = helper_.has_value();
  auto reply = ask(std::move(request), &why, &midway);
  if (!reply) {
    // Only a request that reached the helper may have acted.
    std::optional<std::string> delivery;
    // A press that was written but not answered is "uncertain", one that could not be written is
    // "not_delivered". Tools that do not act get no delivery at all.
    if (tool->acting) delivery = midway ? "uncertain" : "not_delivered";
    return resultResponse(id, serverFailure(hadHelper || midway ? "HELPER_GONE" : "HELPER_UNAVAILABLE", why, delivery));
  }
  // A refused capture has no picture to read and goes out as a plain failure at the end.
  if (tool->name == "capture" && reply->value("ok", false) == true) {
    auto png = CaptureFolder::read(path, !keepFile);
    if (!png) return resultResponse(id, serverFailure("CAPTURE_FAILED", "the picture file cannot be read"));
    if (!keepFile) reply->erase("path");  // removed once read
    return resultResponse(id, captureResult(std::move(*reply), *png));
  }
  return resultResponse(id, toolResult(std::move(*reply)));
}

}  // namespace tamsel::mcp
