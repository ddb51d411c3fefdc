#include "platform/platform.h"

namespace tamsel::platform {
std::unique_ptr<Platform> makePlatform(int, char**, std::string* error) {
  if (error) *error = "not built yet";
  return nullptr;
}
}  // namespace tamsel::platform
