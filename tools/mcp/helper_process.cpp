// The helper as a child process of the MCP server: started with a fresh
// secret on descriptor 3, greeted, then asked one request at a time.
#include "tools/mcp/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/parent/child_start.h"

// Runs a child program and talks to it in lines of JSON over two pipes. start() makes the pipes,
// forks and execs, learns from a report pipe whether the exec worked, hands over the secret and
// sends a hello that must be answered with ok. After that exchange() writes one line and blocks
// until one line comes back, with no time limit of its own. Destruction and move assignment both
// go through stop(), which closes the child's input, waits, kills it if need be and reaps it.
extern char** environ;

namespace tamsel::mcp {
namespace {

using parent::placeAt;
using parent::writeAll;

/// How long a helper whose input ended may take to exit before it is killed.
constexpr auto EXIT_WAIT = std::chrono::milliseconds(2000);


void closeBoth(int p[2]) {
  if (p[0] >= 0) ::close(p[0]);
  if (p[1] >= 0) ::close(p[1]);
}

}  // namespace

std::optional<HelperProcess> HelperProcess::start(const std::vector<std::string>& argv, StartFailure* failure) {
  auto fail = [&](const std::string& why, bool refused = false) -> std::optional<HelperProcess> {
    if (failure) *failure = {why, refused};
    return std::nullopt;
  };
  if (argv.empty()) return fail("no helper program");
  auto secret = parent::freshSecret();
  if (!secret) return fail("the system gives no random numbers for the handshake secret");
  // Every descriptor is close-on-exec, so the helper's pipes have no holder
  // but this process and the helper itself.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, sec[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(sec, O_CLOEXEC) != 0) {
    // Copied before the closes, which may overwrite errno. The -1 entries tell closeBoth() which
    // pipes were not made.
    std::string why = std::strerror(errno);
    closeBoth(in), closeBoth(out), closeBoth(sec);
    return fail("cannot make pipes: " + why);
  }
  std::vector<char*> args;
  // The pointers refer to the strings in argv, so that vector must stay unchanged until the exec.
  // Building the array before the fork spares the child the allocation.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Reports a failed exec to the parent through a close-on-exec pipe.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    closeBoth(in), closeBoth(out), closeBoth(sec);
    return fail(std::string("cannot make pipes: ") + std::strerror(errno));
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    std::string why = std::strerror(errno);
    closeBoth(in), closeBoth(out), closeBoth(sec), closeBoth(report);
    return fail("cannot start " + argv[0] + ": " + why);
  }
  // An ignored signal stays ignored across exec, and main() ignores SIGPIPE, so the child puts the
  // default back first.
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    placeAt(in[0], STDIN_FILENO);
    placeAt(out[1], STDOUT_FILENO);
    placeAt(sec[0], 3);
    ::execve(args[0], args.data(), environ);
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(sec[0]);
  ::close(report[1]);
  // From here h owns the child and both pipe ends, so each early return below also stops and reaps
  // the child through its destructor.
  HelperProcess h;
  h.pid_ = pid;
  h.toHelper_ = in[1];
  h.fromHelper_ = out[0];
  int execErrno = 0;
  ssize_t n;
  // A successful exec closes the child's write end and the read gives 0 bytes; a failed one gives
  // the errno as a whole int. The parent's own copy of the write end has to be closed by now, or
  // the read would not end after a successful exec.
  while ((n = ::read(report[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof execErrno)) {
    ::close(sec[1]);
    return fail("cannot start " + argv[0] + ": " + std::strerror(execErrno));
  }
  bool sent = writeAll(sec[1], *secret + "\n");
  ::close(sec[1]);
  if (!sent) return fail(argv[0] + " did not take its handshake secret");
  auto hello = h.exchange(Json{{"cmd", "hello"}, {"id", 0}, {"secret", *secret}});
  if (!hello) return fail(argv[0] + " ended before it answered the hello");
  if (hello->value("ok", false) != true) {
    std::string message = (*hello).contains("message") && (*hello)["message"].is_string()
                              ? (*hello)["message"].get<std::string>()
                              : std::string();
    return fail(argv[0] + " refused the handshake: " + hello->value("error", std::string("?")) + " (" + message +
                    ")",
                true);
  }
  if (hello->contains("capabilities")) h.capabilities_ = (*hello)["capabilities"];
  return h;
}

// The members start at their defaults of -1, so the stop() inside the assignment finds nothing to
// end.
HelperProcess::HelperProcess(HelperProcess&& other) noexcept { *this = std::move(other); }

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first; its pid and descriptors would be lost once
    // overwritten.
    stop();
    pid_ = other.pid_;
    toHelper_ = other.toHelper_;
    fromHelper_ = other.fromHelper_;
    pending_ = std::move(other.pending_);
    capabilities_ = std::move(other.capabilities_);
    // The source gives up its handles, so its destructor does not end the child that now belongs
    // here.
    other.pid_ = -1;
    other.toHelper_ = -1;
    other.fromHelper_ = -1;
  }
  return *this;
}

HelperProcess::~HelperProcess() { stop(); }

void HelperProcess::stop() {
  if (toHelper_ >= 0) ::close(toHelper_);
  toHelper_ = -1;
  if (pid_ > 0) {
    auto until = std::chrono::steady_clock::now() + EXIT_WAIT;
    int status = 0;
    pid_t got = 0;
    // waitpid answers 0 while the child still runs, so got stays 0 only when the deadline passed.
    // A reaped child or an error skips the kill.
    while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (got == 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  pid_ = -1;
  // Closed after the child has ended, so that last output it writes on its way out does not meet a
  // closed pipe.
  if (fromHelper_ >= 0) ::close(fromHelper_);
  fromHelper_ = -1;
}

std::optional<std::string> HelperProcess::readLine() {
  for (;;) {
    // A read may bring several lines or a part of one. After "a\nb" arrives, "a" is returned and
    // "b" stays in pending_ for the next call.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (fromHelper_ < 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::read(fromHelper_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of input and read errors both end up here; an unfinished last line is not returned.
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<Json> HelperProcess::exchange(const Json& request, bool* sent) {
  if (sent) *sent = false;
  if (toHelper_ < 0 || !writeAll(toHelper_, request.dump() + "\n")) return std::nullopt;
  if (sent) *sent = true;
  // The next line is taken as the reply; its id is not compared with the request's, so order alone
  // pairs them.
  auto line = readLine();
  if (!line) return std::nullopt;
  // With exceptions switched off, bad JSON yields a discarded value, which is no object and so
  // fails the check below.
  Json reply = Json::parse(*line, nullptr, false);
  if (!reply.is_object()) return std::nullopt;
  return reply;
}

}  // namespace tamsel::mcp
