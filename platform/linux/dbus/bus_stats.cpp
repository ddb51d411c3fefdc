// BusStats: the one set of counters.
#include "platform/linux/dbus/bus_stats.h"

namespace tamsel::linuxdesk {

BusStats& busStats() {
  static BusStats stats;
  return stats;
}

}  // namespace tamsel::linuxdesk
