#pragma once

// The simulated platform: every service answering from one desktop.

#include <memory>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/scene.h"

namespace tamsel::sim {

/// A fresh simulated platform answering from a desktop made of `scene`.
std::unique_ptr<platform::Platform> makeSimPlatform(const Scene& scene);

/// The desktop behind a simulated platform; null for any other platform.
Desktop* desktopOf(platform::Platform& platform);

/// The scene of a simulated desktop without SCENE: nothing runs, and the
/// starting process (the real parent pid) passes the parent check.
Scene emptyScene();

}  // namespace tamsel::sim
