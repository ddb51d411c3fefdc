// A small stand-in for the parent application: starts a helper with a fresh
// handshake secret on descriptor 3, says hello, then sends request lines from
// a script or from standard input and prints the replies. In a script, lines
// starting with # are headings and a line "@hello" says where the hello goes
// (otherwise it goes first); blank script lines are skipped.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/parent/child_start.h"

namespace {

// Goes to stderr with status 2 when parseOptions refuses the command line. HELP repeats this line
// as its own text, so a new option has to be added to both.
constexpr const char* USAGE =
    "usage: tamsel-parent [--script FILE] [--quiet] [--no-secret] [--wrong-secret] HELPER [ARGS...]\n";
constexpr const char* HELP =
    "usage: tamsel-parent [--script FILE] [--quiet] [--no-secret] [--wrong-secret] HELPER [ARGS...]\n"
    "\n"
    "Starts HELPER with a fresh handshake secret on descriptor 3, says hello, then sends\n"
    "each line of FILE (or of standard input) and prints the requests and replies.\n"
    "\n"
    "  --script FILE   send FILE's lines: '#' lines are headings, '@hello' places the hello\n"
    "  --quiet         print only the replies\n"
    "  --no-secret     start the helper without descriptor 3\n"
    "  --wrong-secret  say hello with another secret\n"
    "  --              the next argument is HELPER, even when it begins with a dash\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: the helper's own; 2 usage error; 66 FILE cannot be read; 71 no random\n"
    "source or the helper cannot be started (127 when it cannot be executed).\n";
// Compared with the whole line, so "@hello" followed by a space is sent as an ordinary request.
constexpr const char* HELLO_MARKER = "@hello";
// Printed in place of the real hello line, which carries the secret.
constexpr const char* ELIDED_HELLO = R"({"cmd":"hello","id":0,"secret":"…"})";

struct Options {
  bool help = false;
  bool version = false;
  std::optional<std::string> script;
  bool quiet = false;
  bool noSecret = false;
  bool wrongSecret = false;
  std::vector<char*> helper;  // command and its arguments, null-terminated
};

// Stops at the first argument that is not an option, so the helper's own options pass through: in
// "--quiet helper --quiet" each side gets one. Help and version return at once with helper still
// empty, so main must deal with them before using it.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a == "--version") {
      o.version = true;
      return o;
    } else if (a == "--script" && i + 1 < argc) {
      // Steps over the file name. A trailing --script with nothing after it misses this branch and
      // is refused by the dash test below.
      o.script = argv[++i];
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--no-secret") {
      o.noSecret = true;
    } else if (a == "--wrong-secret") {
      o.wrongSecret = true;
    } else if (a.rfind("--inspect", 0) == 0 || a.rfind("--remote-debugging-", 0) == 0) {
      // Accepted and ignored, so that a parent started like a debuggable one can be tried.
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.rfind("-", 0) == 0) {
      return std::nullopt;
    } else {
      break;
    }
  }
  if (i >= argc) return std::nullopt;
  // These are argv's own pointers, not copies; execvp needs the null entry added after them.
  o.helper.assign(argv + i, argv + argc);
  o.helper.push_back(nullptr);
  return o;
}



// Plain handles with no destructor: copies share the same descriptors, and Session::finish is what
// releases them.
struct Helper {
  pid_t pid = -1;
  int toHelper = -1;
  FILE* fromHelper = nullptr;
};

std::optional<Helper> startHelper(const Options& o, const std::optional<std::string>& secret) {
  int in[2], out[2], sec[2] = {-1, -1};
  // Close-on-exec drops the child's original pipe ends at exec. If it kept the write end of its
  // own input, the helper would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  if (secret && ::pipe2(sec, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    tamsel::parent::placeAt(in[0], 0);
    tamsel::parent::placeAt(out[1], 1);
    // Descriptor 3 is dealt with last. With 0 to 2 open, pipe2 may hand out 3 as in[0], which must
    // already be in place at 0 before 3 is replaced or closed.
    if (secret) {
      tamsel::parent::placeAt(sec[0], 3);
    } else {
      ::close(3);
    }
    ::execvp(o.helper[0], o.helper.data());
    // Reached only when execvp fails. _exit then ends the child without flushing output buffers
    // copied from the parent, and finish reports the 127.
    std::fprintf(stderr, "tamsel-parent: cannot start %s: %s\n", o.helper[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (secret) {
    ::close(sec[0]);
    tamsel::parent::writeAll(sec[1], *secret + "\n");
    ::close(sec[1]);
  }
  return Helper{pid, in[1], ::fdopen(out[0], "r")};
}

// Works in lock step: one line out, then a wait for one reply line, so a request the helper leaves
// unanswered blocks here until it exits.
class Session {
 public:
  Session(Helper h, bool quiet) : h_(h), quiet_(quiet) {}

  /// Sends one line and prints it (as `shown`) and its reply; false once the
  /// helper has gone.
  bool exchange(const std::string& line, const std::string& shown) {
    if (!quiet_) std::cout << "> " << shown << "\n" << std::flush;
    if (!tamsel::parent::writeAll(h_.toHelper, line + "\n")) return false;
    return printReply();
  }

  // The order matters: closing the input tells the helper that no more is coming, draining keeps
  // it from stalling on a full pipe, and only then is it waited for.
  int finish() {
    ::close(h_.toHelper);
    while (printReply()) {
    }
    std::fclose(h_.fromHelper);
    int status = 0;
    while (::waitpid(h_.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a helper killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
  }

  void heading(const std::string& line) {
    if (!quiet_) std::cout << "\n" << line << "\n" << std::flush;
  }

 private:
  // Returns false at end of file or on a read error. getline allocates the buffer, so both paths
  // free it.
  bool printReply() {
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n = ::getline(&buf, &cap, h_.fromHelper);
    if (n <= 0) {
      std::free(buf);
      return false;
    }
    std::string reply(buf, static_cast<size_t>(n));
    std::free(buf);
    // A last reply cut off by the helper's exit may lack its newline; adding one keeps the output
    // in whole lines.
    if (reply.back() != '\n') reply.push_back('\n');
    std::cout << (quiet_ ? "" : "< ") << reply << std::flush;
    return true;
  }

  Helper h_;
  bool quiet_;
};

}  // namespace

int main(int argc, char** argv) {
  // Writing to a helper that has gone then fails with an error, which exchange turns into false,
  // instead of killing this process.
  std::signal(SIGPIPE, SIG_IGN);
  auto options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (options->help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("tamsel-parent %s\n", TAMSEL_VERSION);
    return 0;
  }
  // The script is read in full before the helper starts: an unreadable file exits 66 with nothing
  // launched, and the search for the marker is done before the first hello is decided.
  std::vector<std::string> scriptLines;
  bool lateHello = false;
  if (options->script) {
    std::ifstream file(*options->script);
    if (!file) {
      std::fprintf(stderr, "tamsel-parent: cannot read %s\n", options->script->c_str());
      return 66;
    }
    for (std::string line; std::getline(file, line);) {
      lateHello = lateHello || line == HELLO_MARKER;
      scriptLines.push_back(line);
    }
  }
  auto secret = tamsel::parent::freshSecret();
  // Drawn on every run but used only by --wrong-secret.
  auto other = tamsel::parent::freshSecret();
  if (!secret || !other) {
    std::fputs("tamsel-parent: no random source\n", stderr);
    return 71;
  }
  // --no-secret withholds only the descriptor; the hello sent later still carries the generated
  // secret.
  auto helper = startHelper(*options, options->noSecret ? std::nullopt : secret);
  if (!helper) {
    std::fprintf(stderr, "tamsel-parent: cannot start %s: %s\n", options->helper[0], std::strerror(errno));
    return 71;
  }
  Session session(*helper, options->quiet);
  std::string hello =
      std::string(R"({"cmd":"hello","id":0,"secret":")") + (options->wrongSecret ? *other : *secret) + "\"}";

  // The result says whether to go on, so blank lines and headings return true without sending
  // anything.
  auto handleLine = [&](const std::string& line) {
    if (line.empty()) return true;
    if (line[0] == '#') {
      session.heading(line);
      return true;
    }
    if (line == HELLO_MARKER) return session.exchange(hello, ELIDED_HELLO);
    return session.exchange(line, line);
  };

  // With a marker in the script nothing is sent yet. Otherwise the hello goes now, and if it
  // fails, every later line is skipped.
  bool alive = lateHello || session.exchange(hello, ELIDED_HELLO);
  if (options->script) {
    for (size_t i = 0; alive && i < scriptLines.size(); ++i) alive = handleLine(scriptLines[i]);
  } else {
    // Typed lines go out exactly as typed, blank or not: the helper answers each.
    for (std::string line; alive && std::getline(std::cin, line);) alive = session.exchange(line, line);
  }
  // Runs even when the helper has already gone, since it still has to be waited for to learn its
  // status.
  return session.finish();
}
