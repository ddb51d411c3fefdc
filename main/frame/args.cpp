/*
 * Keeps one copy of the program's arguments in a function-local static that storeArgs fills and
 * args reads.
 */
#include "main/frame/args.h"

namespace tamsel {
namespace {
std::vector<std::string>& stored() {
  static std::vector<std::string> values;
  return values;
}
}  // namespace

const std::vector<std::string>& args() { return stored(); }

void storeArgs(int argc, char** argv) { stored().assign(argv, argv + argc); }

}  // namespace tamsel
