// A process's processor time from /proc/PID/stat.
#include "platform/linux/workspace/procfs_cpu.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tamsel::linuxdesk {

std::optional<long long> cpuTicksOf(platform::Pid pid, const std::string& procRoot) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const auto close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(all.substr(close + 1));
  // State, then ppid ... utime is the 12th field after the name, stime the 13th.
  std::string skip;
  for (int i = 0; i < 11; ++i) {
    if (!(fields >> skip)) return std::nullopt;
  }
  long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return user + system;
}

}  // namespace tamsel::linuxdesk
