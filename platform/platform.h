#pragma once

#include <memory>
#include <string>

#include "platform/accessibility.h"
#include "platform/app_search.h"
#include "platform/bundles.h"
#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/processes.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tamsel::platform {

/// One of each operating-system service the helper uses.
struct Platform {
  std::unique_ptr<Accessibility> accessibility;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<WindowServer> windowServer;
  std::unique_ptr<InputEvents> input;
  std::unique_ptr<Processes> processes;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<AppSearch> appSearch;
  std::unique_ptr<Bundles> bundles;
};

/// The backend's factory, defined once in each backend. `argv` are the
/// binary's arguments (the simulated desktop reads its scene from argv[2]).
/// Returns null with a message in `error` when the backend cannot start.
std::unique_ptr<Platform> makePlatform(int argc, char** argv, std::string* error);

/// The platform the core talks to. Installed at start-up (and per test).
Platform& current();
void install(std::unique_ptr<Platform> platform);
/// Installs for the scope's lifetime, restoring the previous one after.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(std::unique_ptr<Platform> platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  std::unique_ptr<Platform> previous_;
};

inline Accessibility& ax() { return *current().accessibility; }
inline Workspace& workspace() { return *current().workspace; }
inline WindowServer& windowServer() { return *current().windowServer; }
inline InputEvents& input() { return *current().input; }
inline Processes& processes() { return *current().processes; }
inline Clock& clock() { return *current().clock; }
inline AppSearch& appSearch() { return *current().appSearch; }
inline Bundles& bundles() { return *current().bundles; }

}  // namespace tamsel::platform
