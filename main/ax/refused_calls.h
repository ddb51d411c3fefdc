// Which statuses of a changing call show that nothing reached the application.
#pragma once

#include "platform/status.h"

namespace tamsel::ax {

/// True when `status`, answered by a call meant to change the other
/// application, shows that the call was refused before the application did
/// anything: the request may then be answered as not delivered, bound or not.
/// Every other failure (a generic failure, a time-out, anything unknown) may
/// have followed a call that ran, and stays uncertain.
bool refusedBeforeSending(platform::AXStatus status);

}  // namespace tamsel::ax
