// Starts a command so that it becomes responsible for itself where the system
// can disclaim responsibility; elsewhere it simply becomes the command.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

using SetDisclaim = int (*)(posix_spawnattr_t*, int);

// The running system's own name for itself, for the one message that names it.
std::string systemName() {
#ifdef __APPLE__
  return "macOS";
#else
  utsname u{};
  if (::uname(&u) != 0 || u.sysname[0] == '\0') return "system";
  return u.sysname;
#endif
}

// Spawns the command in place of this process with responsibility disclaimed.
// Returns only when that cannot be done.
void spawnDisclaimed(const char* command, char** commandArgs) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return;
  auto setDisclaim =
      reinterpret_cast<SetDisclaim>(dlsym(RTLD_DEFAULT, "responsibility_spawnattrs_setdisclaim"));
  bool ready = setDisclaim && setDisclaim(&attr, 1) == 0;
#ifdef POSIX_SPAWN_SETEXEC
  ready = ready && posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETEXEC) == 0;
#else
  ready = false;  // without in-place spawning the launcher would stay behind
#endif
  if (!ready) {
    std::fprintf(stderr, "tamsel-launch: this %s cannot disclaim responsibility; starting %s as before\n",
                 systemName().c_str(), command);
  } else {
    int rc = posix_spawnp(nullptr, command, nullptr, &attr, commandArgs, environ);
    std::fprintf(stderr, "tamsel-launch: could not start %s on its own (%s); starting it as before\n",
                 command, std::strerror(rc));
  }
  posix_spawnattr_destroy(&attr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tamsel-launch <command> [args...]\n", stderr);
    return 64;
  }
  const char* command = argv[1];
  char** commandArgs = argv + 1;
  spawnDisclaimed(command, commandArgs);
  execvp(command, commandArgs);
  std::fprintf(stderr, "tamsel-launch: cannot start %s: %s\n", command, std::strerror(errno));
  return 127;
}
