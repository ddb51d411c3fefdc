// BusStats: counters of the accessibility bus traffic, for benchmarks.
#pragma once

#include <functional>

namespace tamsel::linuxdesk {

class Call;

/// Counters of the accessibility bus traffic, for benchmarks.
struct BusStats {
  long long sent = 0;          ///< calls put on the wire
  long long blockingWaits = 0; ///< waits that found no answer yet
  double waitSeconds = 0;      ///< time spent in those waits
  long long timeouts = 0;      ///< calls that got no answer in time
  long long messages = 0;      ///< messages written, ours and the ones handed to libdbus
  long long writes = 0;        ///< sendmsg calls of our batches
  long long reads = 0;         ///< reads through libdbus: one poll, then what the socket holds
  long long polls = 0;         ///< our own polls: a socket taking more of a batch, or pump's look
  /// When set (benchmarks), sees every call just before it is queued, and
  /// whether it goes to the application's own socket.
  std::function<void(Call& call, bool ownSocket)> onSend;
  /// When set (benchmarks), sees every wait that found no answer yet, with
  /// when it began and ended (monotonicSeconds).
  std::function<void(double began, double ended)> onBlockingWait;
};
BusStats& busStats();

}  // namespace tamsel::linuxdesk
