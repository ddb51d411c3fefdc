// Process entry of the helper: modes, start-up order and the serve loop.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "main/frame/args.h"
#include "main/frame/handshake.h"
#include "main/frame/identity.h"
#include "main/frame/permissions.h"
#include "main/frame/process_state.h"
#include "main/frame/reply_writer.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view USAGE = "usage: tamsel-cu serve | permissions | identity\n";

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

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "serve" && mode != "permissions" && mode != "identity") {
    tamsel::writeAll(STDERR_FILENO, USAGE);
    return 2;
  }
  // Taken before the backend starts: it may open descriptors, and one must
  // never take the place of a missing descriptor 3.
  std::optional<std::string> secret;
  if (mode == "serve") secret = tamsel::handshakeSecret();
  int replies = takeReplyDescriptor();

  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    tamsel::writeAll(STDERR_FILENO, "tamsel-cu: " + error + "\n");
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
  return tamsel::serve(STDIN_FILENO, replies, secret);
}
