// The helper's commands offered as MCP tools: names, descriptions and the
// JSON Schemas of their arguments, taken from the protocol reference.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tamsel::mcp {

using Json = nlohmann::json;

struct ToolSpec {
  std::string name;         ///< the tool's and the helper command's name
  std::string title;        ///< shown by hosts
  std::string description;  ///< what an agent needs to choose it
  Json inputSchema;         ///< a JSON Schema of type "object"
  bool acting = false;      ///< changes the user's applications; its results keep "delivery"
};

/// Every tool, in the order tools/list answers them.
const std::vector<ToolSpec>& toolTable();

/// The tool called `name`, or null.
const ToolSpec* findTool(const std::string& name);

/// The "tools" array of a tools/list result.
Json toolListJson();

}  // namespace tamsel::mcp
