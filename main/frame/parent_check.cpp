/*
 * Decides whether the process that started the helper may use it, and answers with a refusal text
 * or none. recordParent notes the parent's pid, executable and pipes at start;
 * parentRefusal(start) later holds them against the present. Both parentRefusal overloads go
 * through identityRefusal, which moves from code identity to start arguments, environment and
 * loaded code. The first failed check supplies the text, so the order of checks decides which
 * reason is reported.
 */
#include "main/frame/parent_check.h"

#include <sys/stat.h>

#include "platform/platform.h"

namespace tamsel {

const std::set<std::string> allowedParents = {TAMSEL_ALLOWED_PARENT_IDS, "Electron"};

const std::array<std::string_view, 3> LOADER_VARIABLES = {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH"};

// Searched for anywhere in the entry, so "--inspect" also catches "--inspect-brk". "-r " keeps its
// space so that it matches the short option and not the start of a longer word.
// "--experimental-loader" needs its own place because it does not contain "--loader".
const std::array<std::string_view, 6> NODE_OPTION_FLAGS = {"--inspect", "--require", "-r ",
                                                           "--import",  "--loader",  "--experimental-loader"};

namespace {

// substr clamps to the length of `s`, so a string shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> nodeModeRefusal(const StartArguments& start) {
  constexpr std::string_view runAsNode = "ELECTRON_RUN_AS_NODE=";
  for (const auto& entry : start.env) {
    // Any non-empty value counts, even "0"; a bare "ELECTRON_RUN_AS_NODE=" passes.
    if (startsWith(entry, runAsNode) && entry.size() > runAsNode.size())
      return "the starting process runs as Node";
  }
  for (const auto& entry : start.env) {
    if (!startsWith(entry, "NODE_OPTIONS=")) continue;
    for (auto flag : NODE_OPTION_FLAGS) {
      if (entry.find(flag) != std::string::npos)
        return "the starting process loads extra code (NODE_OPTIONS)";
    }
  }
  // Starts at 1 because args[0] is the program path; an empty vector skips the loop.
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

namespace {

// The checks of who the parent is, in order; none when it passes them.
std::optional<std::string> identityRefusal(platform::Pid parent) {
  using State = platform::CodeIdentity::State;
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
  // An identity in state Ok may still lack an identifier; it is then looked up as "" and reported
  // as an unsigned program.
  std::string identifier = code.identifier.value_or("");
  if (!allowedParents.count(identifier)) {
    return "started by " + (identifier.empty() ? std::string("an unsigned program") : identifier) +
           ", not Tamsel";
  }
  auto start = startArguments(parent);
  if (!start) return "the starting process's arguments cannot be read";
  if (auto node = nodeModeRefusal(*start)) return node;
  // An empty value loads nothing; any other may load code of anyone's.
  for (const auto& entry : start->env) {
    for (auto name : LOADER_VARIABLES) {
      // For "LD_PRELOAD" (10 characters), "LD_PRELOAD=" has 11, not more than 11, and passes;
      // "LD_PRELOAD=x" has 12 and is refused. The size test also keeps the index in range, and the
      // '=' test lets a longer name such as "LD_PRELOAD_X=1" through.
      if (startsWith(entry, name) && entry.size() > name.size() + 1 && entry[name.size()] == '=')
        return "the starting process loads extra code (" + std::string(name) + ")";
    }
  }
  platform::LoadedCode loaded = platform::processes().loadedCode(parent);
  if (!loaded.readable) return "the starting process's code cannot be read";
  if (loaded.untrusted) return "the starting process runs code a user may have written";
  return std::nullopt;
}

}  // namespace

// Both ends of a pipe share one inode, which lets the number identify the pipe in other processes
// too. A closed descriptor makes fstat fail and gives none.
std::optional<uint64_t> pipeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_ino);
}

// The pipes are passed in because handshakeSecret closes its descriptor: pipeOf has to be asked
// about the secret pipe before that call.
ParentRecord recordParent(std::optional<uint64_t> inputPipe, std::optional<uint64_t> outputPipe,
                          std::optional<uint64_t> secretPipe) {
  ParentRecord r;
  r.pid = platform::processes().parentPid();
  r.executable = platform::processes().executableFile(r.pid);
  r.inputPipe = inputPipe;
  r.outputPipe = outputPipe;
  r.secretPipe = secretPipe;
  return r;
}

std::optional<std::string> parentRefusal() {
  // Where files can be owned by anyone's choosing, ownership proves nothing.
  if (!platform::processes().initialUserNamespace()) return "the helper runs in a user namespace";
  return identityRefusal(platform::processes().parentPid());
}

std::optional<std::string> parentRefusal(const ParentRecord& start) {
  if (!platform::processes().initialUserNamespace()) return "the helper runs in a user namespace";
  platform::Processes& processes = platform::processes();
  const platform::Pid parent = processes.parentPid();
  // When a parent exits, the system gives its child a new parent, so a changed pid means the
  // original one ended.
  if (parent != start.pid) return "the starting process has gone";
  // Unreadable both times is left to the identity check, which names that.
  if (processes.executableFile(parent) != start.executable)
    return "the starting process runs another program than at the start";
  if (auto refusal = identityRefusal(parent)) return refusal;
  // The pipes go from the parent alone: another holder could speak or
  // listen in its name.
  struct Watched {
    std::optional<uint64_t> pipe;
    bool writerMatters, readerMatters;
  };
  // Only the end facing the parent matters on input and output, so the helper's own reading and
  // writing there is not counted. On the secret pipe both directions count.
  for (const Watched& w : {Watched{start.inputPipe, true, false}, Watched{start.outputPipe, false, true},
                           Watched{start.secretPipe, true, true}}) {
    if (!w.pipe) continue;
    for (const platform::PipeHolder& h : processes.pipeHolders(*w.pipe)) {
      if (h.pid == parent) continue;
      if ((w.writerMatters && h.writes) || (w.readerMatters && h.reads))
        return "another process holds the helper's pipes";
    }
  }
  return std::nullopt;
}

}  // namespace tamsel
