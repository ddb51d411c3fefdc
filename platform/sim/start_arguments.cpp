/*
 * Builds a process's start-argument block as raw bytes.
 */
#include "platform/sim/start_arguments.h"

#include <cstring>

namespace tamsel::sim {

std::vector<uint8_t> composeStartArguments(const std::string& executablePath,
                                           const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env) {
  // Reserves the four bytes that the count is copied into.
  std::vector<uint8_t> out(4);
  int32_t argc = static_cast<int32_t>(argv.size());
  std::memcpy(out.data(), &argc, sizeof argc);
  auto put = [&](const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  // Padding counts from the start of the block: "/bin/ls" ends at byte 12 and is padded to 16,
  // while a three-letter path ends at 8 and gets none.
  put(executablePath);
  while (out.size() % 8 != 0) out.push_back(0);
  for (const std::string& a : argv) put(a);
  for (const std::string& e : env) put(e);
  return out;
}

}  // namespace tamsel::sim
