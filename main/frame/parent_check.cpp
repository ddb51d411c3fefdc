/*
 * Decides whether the process that started the helper is acceptable, giving a reason when it is
 * not. The parentRefusal function checks the parent's code identity first, then its identifier
 * against the allowed set, and only then reads its start arguments, which nodeModeRefusal
 * examines. The first failed check decides the reason.
 */
#include "main/frame/parent_check.h"

#include "platform/platform.h"

namespace tamsel {

const std::set<std::string> allowedParents = {TAMSEL_ALLOWED_PARENT_IDS, "Electron"};

const std::array<std::string_view, 6> NODE_OPTION_FLAGS = {"--inspect", "--require", "-r ",
                                                           "--import",  "--loader",  "--experimental-loader"};

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> nodeModeRefusal(const StartArguments& start) {
  constexpr std::string_view runAsNode = "ELECTRON_RUN_AS_NODE=";
  for (const auto& entry : start.env) {
    // An empty value does not count, but any other does, so "=1" and "=0" are both refused.
    if (startsWith(entry, runAsNode) && entry.size() > runAsNode.size())
      return "the starting process runs as Node";
  }
  for (const auto& entry : start.env) {
    if (!startsWith(entry, "NODE_OPTIONS=")) continue;
    for (auto flag : NODE_OPTION_FLAGS) {
      // This searches the whole entry, since a flag can follow others; the space in "-r " keeps it
      // from matching longer words that start with "-r".
      if (entry.find(flag) != std::string::npos)
        return "the starting process loads extra code (NODE_OPTIONS)";
    }
  }
  // Index 0 is the program's own name, so it is skipped. The prefix match also covers forms such
  // as "--inspect-brk" and "--inspect=9229".
  for (size_t i = 1; i < start.args.size(); ++i) {
    if (startsWith(start.args[i], "--inspect")) return "the starting process runs a Node inspector";
  }
  for (size_t i = 1; i < start.args.size(); ++i) {
    const std::string& arg = start.args[i];
    if (startsWith(arg, "--remote-debugging-port") || startsWith(arg, "--remote-debugging-pipe"))
      return "the starting process accepts a remote debugger";
  }
  return std::nullopt;
}

std::optional<std::string> parentRefusal() {
  using State = platform::CodeIdentity::State;
  platform::Pid parent = platform::processes().parentPid();
  platform::CodeIdentity code = platform::processes().codeIdentity(parent);
  switch (code.state) {
    case State::NotFound:
      return "the starting process cannot be identified";
    case State::Invalid:
      return "the starting process is not validly signed";
    case State::NoSigningInfo:
      return "the starting process has no signing information";
    case State::Ok:
      break;
  }
  // A missing identifier becomes "", which then takes the refusal text for an unsigned program.
  std::string identifier = code.identifier.value_or("");
  if (!allowedParents.count(identifier)) {
    return "started by " + (identifier.empty() ? std::string("an unsigned program") : identifier) +
           ", not Tamsel";
  }
  auto start = startArguments(parent);
  // Unreadable arguments refuse the parent, because the Node checks could not be made.
  if (!start) return "the starting process's arguments cannot be read";
  return nodeModeRefusal(*start);
}

}  // namespace tamsel
