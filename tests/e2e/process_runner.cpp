/*
 * Runs a program as a child process, feeds it input and collects what it prints and how it ended.
 * runProcess makes the pipes, forks, and then serves the child's standard streams from one poll
 * loop until both outputs close or the deadline passes. ProcessResult holds the raw text; lines
 * cuts it up on each call, and reply parses one of those lines.
 */
#include "tests/e2e/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tamsel::e2e {

std::string binary(const std::string& name) { return std::string(TAMSEL_BIN_DIR) + "/" + name; }

std::vector<std::string> ProcessResult::lines() const {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < this->out.size()) {
    size_t nl = this->out.find('\n', pos);
    // A last line without a newline still counts, and a final newline adds no empty line: "a\nb"
    // gives a and b, "a\n" gives just a.
    if (nl == std::string::npos) nl = this->out.size();
    out.push_back(this->out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

nlohmann::json ProcessResult::reply(size_t i) const {
  auto all = lines();
  // An index past the end gives JSON null; text that does not parse gives a discarded value, since
  // exceptions are switched off.
  if (i >= all.size()) return nullptr;
  return nlohmann::json::parse(all[i], nullptr, false);
}

namespace {

void placeAt(int fd, int target) {
  // dup2 onto the same number changes nothing and would leave close-on-exec set, so the flag has
  // to be cleared for the descriptor to survive execv.
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
  // Writing to a child that has exited must fail with EPIPE instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2], three[2] = {-1, -1};
  // Close-on-exec drops the parent's pipe ends in the child; a child holding the write end of its
  // own input would not see it end.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};
  if (spec.fd3 && ::pipe2(three, O_CLOEXEC)) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    placeAt(in[0], 0);
    placeAt(out[1], 1);
    placeAt(err[1], 2);
    if (spec.fd3) {
      placeAt(three[0], 3);
    } else {
      ::close(3);
    }
    for (const auto& kv : spec.setEnv) ::putenv(const_cast<char*>(kv.c_str()));
    // 126 means the directory could not be entered, 127 that execv failed.
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spec.fd3) {
    ::close(three[0]);
    size_t off = 0;
    while (off < spec.fd3->size()) {
      ssize_t n = ::write(three[1], spec.fd3->data() + off, spec.fd3->size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::close(three[1]);
  }
  ProcessResult result;
  result.pid = pid;
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int inFd = in[1];
  if (spec.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeoutSeconds);
  bool timedOut = false;
  int outFd = out[0], errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    // Recomputed on each pass so the limit covers the whole exchange. The check for zero or less
    // matters because poll takes a negative time-out as "wait forever".
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0 || ::poll(fds, n, left) == 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = ::write(inFd, spec.input.data() + written, spec.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN) written = spec.input.size();  // the reader left
        if (written == spec.input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  // Still open here after a time-out, or when the child closed its outputs before taking all its
  // input.
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Tested first, because the SIGKILL sent above would otherwise be reported as 128 + 9 = 137.
  if (timedOut) {
    result.status = -1;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace tamsel::e2e
