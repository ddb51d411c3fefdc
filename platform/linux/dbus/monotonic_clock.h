#pragma once

namespace tamsel::linuxdesk {

/// Monotonic seconds.
double monotonicSeconds();

}  // namespace tamsel::linuxdesk
