// monotonicSeconds: CLOCK_MONOTONIC in seconds.
#include "platform/linux/dbus/monotonic_clock.h"

#include <time.h>

namespace tamsel::linuxdesk {

// Reads the system's monotonic clock and joins seconds and nanoseconds: 2 s and 500000000 ns give
// 2.5.
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace tamsel::linuxdesk
