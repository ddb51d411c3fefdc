// The clock service: monotonic uptime, wall time, and run-loop passes that drain the X queue.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/linux/x11/connection.h"

namespace tamsel::linuxdesk {

/// Uptime from CLOCK_MONOTONIC, wall time from CLOCK_REALTIME. A run-loop
/// pass reads the X events queued on the shared connection (nothing here
/// needs them; they must not pile up), then sleeps for the pass.
std::unique_ptr<platform::Clock> makeX11Clock(std::shared_ptr<X11Connection> x);

}  // namespace tamsel::linuxdesk
