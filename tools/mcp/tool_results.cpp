// Helper replies turned into MCP tool results: failures as isError results
// with the helper's code and message, captures as image content.
#include "tools/mcp/tool_results.h"

#include "tools/mcp/base64.h"

namespace tamsel::mcp {
namespace {

Json text(const std::string& s) { return {{"type", "text"}, {"text", s}}; }

std::string stringAt(const Json& reply, const char* key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json toolResult(Json reply) {
  reply.erase("id");
  bool failed = reply.value("ok", false) != true;
  Json content = Json::array();
  // The first line names the failure for hosts that show only text; the
  // whole reply follows, as the structured content has it.
  if (failed) content.push_back(text(stringAt(reply, "error") + ": " + stringAt(reply, "message")));
  content.push_back(text(reply.dump()));
  Json result = {{"content", std::move(content)}, {"structuredContent", reply}, {"isError", failed}};
  return result;
}

Json captureResult(Json reply, const std::string& png) {
  Json result = toolResult(std::move(reply));
  result["content"].insert(result["content"].begin(),
                           Json{{"type", "image"}, {"data", base64(png)}, {"mimeType", "image/png"}});
  return result;
}

Json serverFailure(const std::string& code, const std::string& message, const std::optional<std::string>& delivery) {
  Json reply = {{"ok", false}, {"error", code}, {"message", message}};
  if (delivery) reply["delivery"] = *delivery;
  return toolResult(std::move(reply));
}

}  // namespace tamsel::mcp
