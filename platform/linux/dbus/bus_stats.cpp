#include "platform/linux/dbus/bus_stats.h"

namespace tamsel::linuxdesk {

BusStats& busStats() {
  static BusStats stats;
  return stats;
}

}  // namespace tamsel::linuxdesk
