#include "platform/platform.h"

#include <cstdlib>

namespace tamsel::platform {
namespace {
// The one installed platform; owned here, read by the core through current().
std::unique_ptr<Platform>& slot() {
  static std::unique_ptr<Platform> installed;
  return installed;
}
}  // namespace

Platform& current() {
  auto& p = slot();
  if (!p) std::abort();  // the entry installs a platform before any request
  return *p;
}

void install(std::unique_ptr<Platform> platform) { slot() = std::move(platform); }

ScopedPlatform::ScopedPlatform(std::unique_ptr<Platform> platform) : previous_(std::move(slot())) {
  slot() = std::move(platform);
}

ScopedPlatform::~ScopedPlatform() { slot() = std::move(previous_); }

}  // namespace tamsel::platform
