// Process entry of the MCP server: its command line, the helper it starts
// and the loop over JSON-RPC lines on standard input and output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/mcp/helper_process.h"
#include "tools/mcp/mcp_server.h"

namespace {

// Reads the options, finds and starts the helper before taking any input, then answers JSON-RPC
// lines one at a time until input ends or output fails. In serving mode this code writes nothing
// but responses to standard output; its diagnostics go to standard error. The server object owns
// the helper, so returning from main also ends the child.
constexpr const char* USAGE = "usage: tamsel-mcp [--sim SCENE]\n";
constexpr const char* HELP =
    "usage: tamsel-mcp [--sim SCENE]\n"
    "\n"
    "An MCP server (JSON-RPC 2.0 over standard input and output, MCP revision 2025-06-18)\n"
    "that offers the desktop helper's commands as tools. An MCP host starts it; it starts\n"
    "the helper with a fresh handshake secret and is the helper's parent.\n"
    "\n"
    "  (no option)    the real desktop, through tamsel-cu\n"
    "  --sim SCENE    a simulated desktop from a scene file, through tamsel-cu-sim\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "The helper is looked for in ../lib/tamsel/ beside this program, then beside it.\n"
    "Exit status: 0 at the end of input, 2 usage error, 77 the helper refused the\n"
    "handshake, 127 the helper cannot be found or started.\n";

struct Options {
  std::optional<std::string> scene;
};

enum class Parsed { Run, Help, Version, Usage };

// Arguments are taken from left to right and the first decisive one wins: "--help --bogus" prints
// the help, "--bogus --help" is a usage error.
Parsed parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Parsed::Help;
    if (a == "--version") return Parsed::Version;
    // A --sim without a value and a second --sim both fall through to the usage error.
    if (a == "--sim" && i + 1 < argc && !o->scene) {
      o->scene = argv[++i];
    } else {
      return Parsed::Usage;
    }
  }
  return Parsed::Run;
}

// The installed layout keeps the helpers in lib/tamsel/; a build tree keeps
// them beside this program.
std::optional<std::string> findHelper(const std::string& name) {
  std::error_code ec;
  // This Linux link names the running binary, so the search depends neither on the working
  // directory nor on argv[0].
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto dir = self.parent_path();
  // The first executable match wins. For /opt/x/bin/tamsel-mcp these are
  // /opt/x/bin/../lib/tamsel/NAME and then /opt/x/bin/NAME.
  for (const auto& candidate : {dir / ".." / "lib" / "tamsel" / name, dir / name}) {
    if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::weakly_canonical(candidate, ec).string();
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a helper that has gone would kill the server; now the write fails and
  // exchange() can report it.
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  switch (parse(argc, argv, &options)) {
    case Parsed::Help:
      std::fputs(HELP, stdout);
      return 0;
    case Parsed::Version:
      std::printf("tamsel-mcp %s\n", TAMSEL_VERSION);
      return 0;
    case Parsed::Usage:
      std::fputs(USAGE, stderr);
      return 2;
    case Parsed::Run:
      break;
  }
  const std::string helperName = options.scene ? "tamsel-cu-sim" : "tamsel-cu";
  auto helperPath = findHelper(helperName);
  if (!helperPath) {
    std::fprintf(stderr, "tamsel-mcp: cannot find %s\n", helperName.c_str());
    return 127;
  }
  std::vector<std::string> helperArgv = {*helperPath, "serve"};
  if (options.scene) {
    std::error_code ec;
    // Resolved against the server's working directory; if that fails, the path is passed on as
    // typed.
    auto scene = std::filesystem::absolute(*options.scene, ec);
    helperArgv.push_back(ec ? *options.scene : scene.string());
  }
  tamsel::mcp::StartFailure failure;
  auto helper = tamsel::mcp::HelperProcess::start(helperArgv, &failure);
  if (!helper) {
    std::fprintf(stderr, "tamsel-mcp: %s\n", failure.message.c_str());
    return failure.refused ? 77 : 127;
  }

  tamsel::mcp::McpServer server(helperArgv, std::move(helper), TAMSEL_VERSION);
  // Has to come before the first use of cin and cout.
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    // Accepts lines that end in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped instead of being answered with a parse error.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto message = tamsel::mcp::Json::parse(line, nullptr, false);
    std::optional<tamsel::mcp::Json> response =
        message.is_discarded() ? tamsel::mcp::McpServer::parseError() : server.handle(message);
    if (!response) continue;
    // Without indentation the response stays on one line, as the line framing needs. Invalid UTF-8
    // is replaced where dump() would otherwise throw, and the flush matters because the client may
    // be waiting for this answer before it sends more.
    std::cout << response->dump(-1, ' ', false, tamsel::mcp::Json::error_handler_t::replace) << '\n' << std::flush;
    if (!std::cout) break;
  }
  return 0;
}
