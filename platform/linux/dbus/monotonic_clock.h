// monotonicSeconds: the clock that the wire's time-outs and deadlines are measured on.
#pragma once

namespace tamsel::linuxdesk {

/// Monotonic seconds.
double monotonicSeconds();

}  // namespace tamsel::linuxdesk
