/*
 * Runs a child process with its standard input and output on two pipes and holds a line-based
 * conversation with it. Commands go out one at a time, and each is matched to its answer by a
 * running count, so the caller must not write to the child in any other way. Output is gathered in
 * a buffer that outlives single reads, and both waiting methods take their lines from it under one
 * overall deadline.
 */
#include "tests/desktop/support/commanded_app.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include "tests/desktop/support/desktop_app.h"

extern char** environ;

namespace tamsel::desktoptest {

std::unique_ptr<CommandedApp> CommandedApp::start(const std::string& program, const std::vector<std::string>& args) {
  int toApp[2], fromApp[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the copies made by dup2 at 0 and
  // 1 do not inherit the flag and stay open there.
  if (pipe2(toApp, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(fromApp, O_CLOEXEC) != 0) {
    close(toApp[0]);
    close(toApp[1]);
    return nullptr;
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toApp[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromApp[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends, or its own copy of the write end would keep a read from
  // ever seeing end of file.
  close(toApp[0]);
  close(fromApp[1]);
  if (rc != 0) {
    close(toApp[1]);
    close(fromApp[0]);
    return nullptr;
  }
  return std::unique_ptr<CommandedApp>(new CommandedApp(pid, toApp[1], fromApp[0]));
}

CommandedApp::~CommandedApp() {
  close(in_);
  close(out_);
  stopProcess(pid_);
}

bool CommandedApp::command(const std::string& line, double seconds) {
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  // Counted from 1 for the life of the object: the first command waits for "done 1", the second
  // for "done 2".
  const std::string expected = "done " + std::to_string(++sent_);
  const double end = monotonicSeconds() + seconds;
  while (monotonicSeconds() < end) {
    if (!readLine(&lastLine_, end - monotonicSeconds())) return false;
    if (lastLine_ == expected) return true;
    // Another number or an error ends the wait at once; other lines are passed over.
    if (lastLine_.starts_with("done ") || lastLine_.starts_with("error ")) return false;
  }
  return false;
}

bool CommandedApp::waitFor(const std::string& line, double seconds) {
  const double end = monotonicSeconds() + seconds;
  while (monotonicSeconds() < end) {
    if (!readLine(&lastLine_, end - monotonicSeconds())) return false;
    if (lastLine_ == line) return true;
  }
  return false;
}

bool CommandedApp::readLine(std::string* line, double seconds) {
  const double end = monotonicSeconds() + seconds;
  while (true) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      *line = buffered_.substr(0, nl);
      // Only the line taken is removed, so further lines from the same read wait for the next
      // call.
      buffered_.erase(0, nl + 1);
      return true;
    }
    // Whole milliseconds only: a remainder below 1 ms counts as time-out.
    const int ms = static_cast<int>((end - monotonicSeconds()) * 1000);
    if (ms <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace tamsel::desktoptest
