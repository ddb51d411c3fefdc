// tamsel-mcp: its JSON-RPC framing, a refused helper, and a whole session
// driven by the reference MCP SDK's client over the simulated desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/process_runner.h"

namespace tamsel::e2e {
namespace {

using nlohmann::json;

// Starts tamsel-mcp on a scene file and judges it by exit status, reply lines and error text. One
// test sends hand-written messages as a single input and matches the replies by position, and one
// checks that a refused handshake ends the server before it answers anything. The last leaves the
// judgement to a Node script that drives the server, and only looks at how that script exits.
std::string scene(const std::string& name) { return std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/" + name; }

struct Exchange {
  std::string line;               ///< what the client sends
  std::optional<json> response;   ///< none: nothing comes back
};

TEST(McpServerTest, JsonRpcFraming) {
  // Rows are matched to replies by position, as several errors carry a null id. Notifications and
  // a stray response get no line at all, whereas a request whose id is null is answered as
  // invalid.
  const std::vector<Exchange> table = {
      {"not json", json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}}},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":10,"result":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping"})", json{{"jsonrpc", "2.0"}, {"id", "a"}, {"result", json::object()}}},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
       json{{"jsonrpc", "2.0"}, {"id", 7}, {"error", {{"code", -32601}, {"message", "Method not found: resources/list"}}}}},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"apps","arguments":5}})",
       json{{"jsonrpc", "2.0"}, {"id", 8}, {"error", {{"code", -32602}, {"message", "arguments must be an object"}}}}},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"hello"}})",
       json{{"jsonrpc", "2.0"}, {"id", 9}, {"error", {{"code", -32602}, {"message", "Unknown tool: hello"}}}}},
  };
  std::string input;
  for (const auto& e : table) input += e.line + "\n";
  // Asked for a revision it does not speak, it answers its own.
  input += R"({"jsonrpc":"2.0","id":11,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
           "\n";
  ProcessResult r = runProcess({{binary("tamsel-mcp"), "--sim", scene("text_editor.json")}, {}, input});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.lines();
  // Moves on only for rows that expect a reply: ten rows, three of them silent, leave it at 7. A
  // reply to a silent row would therefore shift the later lines and fail a comparison.
  size_t at = 0;
  for (const auto& e : table) {
    if (!e.response) continue;
    ASSERT_LT(at, lines.size()) << e.line;
    EXPECT_EQ(json::parse(lines[at++]), *e.response) << e.line;
  }
  // The table's 7 replies must be followed by exactly one more line, the answer to initialize, so
  // 8 in all. This has to stop the test, because that last line is read next.
  ASSERT_EQ(lines.size(), at + 1) << r.out;
  json init = json::parse(lines[at]);
  EXPECT_EQ(init["id"], 11);
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "tamsel-mcp");
  EXPECT_EQ(init["result"]["serverInfo"]["version"], TAMSEL_VERSION);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(init["result"]["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
}

TEST(McpServerTest, AHelperThatRefusesTheHandshakeEndsTheServer) {
  std::string path = ::testing::TempDir() + "mcp-refusing-scene.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server is started on it.
  std::ofstream(path) << R"({"parent": {"identity": {"identifier": "someone-else"}}})";
  ProcessResult r = runProcess({{binary("tamsel-mcp"), "--sim", path}});
  EXPECT_EQ(r.status, 77);
  EXPECT_NE(r.err.find("refused the handshake: HANDSHAKE_FAILED (started by someone-else, not Tamsel)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(McpServerTest, ReferenceSdkClientOverTheSimulatedDesktop) {
  std::string sdk = std::string(TAMSEL_BUILD_DIR) + "/mcp-sdk";
  if (::access("/usr/bin/node", X_OK) != 0 || ::access((sdk + "/node_modules/@modelcontextprotocol/sdk").c_str(), F_OK) != 0) {
    GTEST_SKIP() << "no MCP SDK: run scripts/install-mcp-sdk.sh " << TAMSEL_BUILD_DIR;
  }
  std::string transcript = ::testing::TempDir() + "mcp-sim-transcript.txt";
  ProcessSpec spec({"/usr/bin/node", std::string(TAMSEL_SOURCE_DIR) + "/tests/mcp/mcp_session.mjs", sdk, "sim",
                    transcript, "--", binary("tamsel-mcp"), "--sim", scene("text_editor.json")});
  // Twice the default of 60 seconds, as this run covers a whole client session.
  spec.timeoutSeconds = 120;
  ProcessResult r = runProcess(spec);
  // The transcript is read back only for the failure message; the script's exit status alone
  // decides the result.
  std::ifstream in(transcript);
  std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(r.status, 0) << r.err << r.out << "\ntranscript:\n" << messages;
}

}  // namespace
}  // namespace tamsel::e2e
