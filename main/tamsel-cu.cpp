// Process entry of the helper: modes, start-up order and the serve loop.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "main/apps/window_capture.h"
#include "main/frame/args.h"
#include "main/frame/handshake.h"
#include "main/frame/identity.h"
#include "main/frame/parent_check.h"
#include "main/frame/permissions.h"
#include "main/frame/process_state.h"
#include "main/frame/reply_writer.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"

namespace {

#if TAMSEL_SIMULATED
constexpr std::string_view USAGE = "usage: tamsel-cu-sim serve | permissions | identity [SCENE]\n";
constexpr std::string_view HELP_MODES =
    "The helper on a simulated desktop read from SCENE (a scene file; none: an empty desktop).\n";
#else
constexpr std::string_view USAGE = "usage: tamsel-cu serve | permissions | identity\n";
constexpr std::string_view HELP_MODES = "The helper on the real desktop (AT-SPI2, X11, procfs).\n";
#endif
constexpr std::string_view HELP_TEXT =
    "\n"
    "  serve        read the handshake secret from descriptor 3, then answer one JSON\n"
    "               request per line on standard input, only to the parent that started it\n"
    "  permissions  print whether accessibility and screen capture are available\n"
    "  identity     print the helper's own identity\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "It is started by a parent (tamsel-mcp, the Tamsel workbench), not by hand.\n"
    "Exit status: 0 done or end of input, 2 usage error or the desktop cannot be\n"
    "reached, 77 the handshake was refused.\n";

// A closed standard descriptor would be taken by the next open (the X
// connection, the bus), and replies or reads would then go to it.
void holdStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull < 0) continue;
    if (devnull != fd) {
      ::dup2(devnull, fd);
      ::close(devnull);
    }
  }
}

// Replies go to a private copy of standard output; descriptor 1 itself is
// pointed at standard error so that no library's stray print can corrupt
// the protocol.
int takeReplyDescriptor() {
  int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
  if (replies < 0) return STDOUT_FILENO;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, STDOUT_FILENO);
      if (devnull != STDOUT_FILENO) ::close(devnull);
    }
  }
  return replies;
}

// How long tearing the platform down may take after the last reply.
constexpr std::chrono::milliseconds TEARDOWN_LIMIT{1500};

// Ends the process with `status` soon, whatever state the display or the bus
// is in: a capture task stuck in the display connection must not meet its
// teardown, and a teardown that hangs is cut short.
int endWith(int status) {
  if (tamsel::apps::captureStillRunning()) std::_Exit(status);
  std::thread([status] {
    std::this_thread::sleep_for(TEARDOWN_LIMIT);
    std::_Exit(status);
  }).detach();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--help" || mode == "-h") {
    tamsel::writeAll(STDOUT_FILENO, std::string(USAGE) + std::string(HELP_MODES) + std::string(HELP_TEXT));
    return 0;
  }
  if (mode == "--version") {
    tamsel::writeAll(STDOUT_FILENO, std::string(TAMSEL_PROGRAM) + " " + TAMSEL_VERSION + "\n");
    return 0;
  }
  if (mode != "serve" && mode != "permissions" && mode != "identity") {
    tamsel::writeAll(STDERR_FILENO, USAGE);
    return 2;
  }
  // Taken before the backend starts: it may open descriptors, and one must
  // never take the place of a missing descriptor 3.
  std::optional<std::string> secret;
  // Which pipes the parent gave, while descriptor 3 is still open.
  const auto inputPipe = tamsel::pipeOf(STDIN_FILENO), outputPipe = tamsel::pipeOf(STDOUT_FILENO),
             secretPipe = tamsel::pipeOf(3);
  if (mode == "serve") secret = tamsel::handshakeSecret();
  int replies = takeReplyDescriptor();

  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    tamsel::writeAll(STDERR_FILENO, std::string(TAMSEL_PROGRAM) + ": " + error + "\n");
    return 2;
  }
  tamsel::platform::install(std::move(platform));
  tamsel::resetProcessState();
  tamsel::storeArgs(argc, argv);

  if (mode == "permissions") {
    tamsel::Json reply = tamsel::permissions();
    reply["ok"] = true;
    tamsel::writeReply(replies, reply);
    return 0;
  }
  if (mode == "identity") {
    tamsel::Json reply = tamsel::identity();
    reply["ok"] = true;
    tamsel::writeReply(replies, reply);
    return 0;
  }
  const tamsel::ParentRecord start = tamsel::recordParent(inputPipe, outputPipe, secretPipe);
  tamsel::ServeHooks hooks;
  hooks.parentRefusal = [&start] { return tamsel::parentRefusal(start); };
  return endWith(tamsel::serve(STDIN_FILENO, replies, secret, std::move(hooks)));
}
