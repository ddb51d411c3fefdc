// A real application started in a process group of its own, with a fresh profile folder.
#include "tests/desktop/support/app_group.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "main/frame/dispatch.h"
#include "main/frame/json.h"
#include "tests/desktop/support/desktop_app.h"

extern char** environ;

namespace tamsel::desktoptest {
namespace {

std::string freshFolder() {
  // mkdtemp writes the folder's real name over the X's, so the template has to be a writable array
  // rather than a string literal.
  char templ[] = "/tmp/tamsel-toolkit-XXXXXX";
  const char* made = mkdtemp(templ);
  return made ? made : "/tmp";
}

}  // namespace

std::unique_ptr<AppGroup> AppGroup::start(const std::vector<std::string>& args,
                                          const std::vector<std::pair<std::string, std::string>>& env) {
  auto app = std::unique_ptr<AppGroup>(new AppGroup());
  app->profile_ = freshFolder();
  // Puts the profile folder in place of the first "{profile}" in the text and leaves text without
  // one unchanged: "--user-data-dir={profile}" becomes "--user-data-dir=/tmp/tamsel-toolkit-" plus
  // six characters.
  auto filled = [&](std::string a) {
    const std::string key = "{profile}";
    if (auto at = a.find(key); at != std::string::npos) a.replace(at, key.size(), app->profile_);
    return a;
  };
  std::vector<std::string> words;
  for (const auto& a : args) words.push_back(filled(a));
  // Pointers are taken only once the strings are all in place, because a growing vector moves its
  // strings and would leave earlier pointers dangling.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envWords;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The "=" is part of the match, so replacing PATH drops "PATH=/bin" but keeps "PATHS=x".
    // Dropping the inherited entry avoids having the same name twice in the child's environment.
    bool replaced = std::any_of(env.begin(), env.end(),
                                [&](const auto& kv) { return entry.rfind(kv.first + "=", 0) == 0; });
    if (!replaced) envWords.push_back(entry);
  }
  for (const auto& [k, v] : env) envWords.push_back(k + "=" + filled(v));
  std::vector<char*> envp;
  for (auto& w : envWords) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Its warnings are kept: a reader's call that the toolkit refuses shows there.
  posix_spawn_file_actions_addopen(&actions, 2, app->logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid. That is why group_
  // serves both as the pid to wait for and, negated, as the target of signals.
  posix_spawnattr_setpgroup(&attrs, 0);
  int rc = posix_spawnp(&app->group_, argv[0], &actions, &attrs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (rc != 0) return nullptr;
  return app;
}

AppGroup::~AppGroup() {
  kill(-group_, SIGTERM);
  // Waits up to 5 s for the leader to be reaped or the group to be empty. Other members may
  // outlive the leader, so SIGKILL follows in either case.
  eventually([&] { return waitpid(group_, nullptr, WNOHANG) == group_ || kill(-group_, 0) != 0; }, 5);
  kill(-group_, SIGKILL);
  waitpid(group_, nullptr, WNOHANG);
  std::system(("rm -rf '" + profile_ + "'").c_str());
}

std::optional<platform::Pid> AppGroup::windowOwner() const {
  Json apps = dispatch({{"cmd", "apps"}});
  for (const auto& a : apps["apps"]) {
    platform::Pid pid = a["pid"].get<platform::Pid>();
    if (getpgid(pid) == group_) return pid;
  }
  return std::nullopt;
}

// Signal 0 delivers nothing and only tests whether the group has a member; an ended leader that
// was not yet waited for still counts.
bool AppGroup::groupAlive() const { return kill(-group_, 0) == 0; }

std::vector<std::string> AppGroup::refusedCalls() const {
  std::ifstream log(logPath());
  std::vector<std::string> out;
  for (std::string line; std::getline(log, line);) {
    // Both marks must be on the same line. The log is read from its start at each call, so earlier
    // refusals are returned again.
    if (line.find("CRITICAL") != std::string::npos && line.find(": impl_") != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace tamsel::desktoptest
