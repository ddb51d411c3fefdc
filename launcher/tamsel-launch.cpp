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

constexpr const char* USAGE = "usage: tamsel-launch [--] <command> [args...]\n";
constexpr const char* HELP =
    "usage: tamsel-launch [--] <command> [args...]\n"
    "\n"
    "Becomes <command> (looked up on PATH when it has no slash), passing its arguments,\n"
    "environment, working directory, standard streams and open descriptors unchanged;\n"
    "where the system can, the command is made responsible for itself.\n"
    "\n"
    "  --          the next argument is the command, even when it begins with a dash\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: the command's own; 2 usage error; 127 the command cannot be started.\n";

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && argv[1][0] == '-') {
    std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      std::fputs(HELP, stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("tamsel-launch %s\n", TAMSEL_VERSION);
      return 0;
    }
    if (option != "--") {
      std::fputs(USAGE, stderr);
      return 2;
    }
    first = 2;
  }
  if (argc <= first) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const char* command = argv[first];
  char** commandArgs = argv + first;
  spawnDisclaimed(command, commandArgs);
  execvp(command, commandArgs);
  std::fprintf(stderr, "tamsel-launch: cannot start %s: %s\n", command, std::strerror(errno));
  return 127;
}
