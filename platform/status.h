/*
 * Defines the process id type and the accessibility status codes, which run without gaps from
 * -25200 down to -25214, with success at 0.
 */
#pragma once

#include <cstdint>

namespace tamsel::platform {

using Pid = int32_t;

/// The accessibility family of status codes, with the platform's own values.
enum class AXStatus : int32_t {
  Success = 0,
  Failure = -25200,
  IllegalArgument = -25201,
  InvalidUIElement = -25202,
  InvalidUIElementObserver = -25203,
  CannotComplete = -25204,
  AttributeUnsupported = -25205,
  ActionUnsupported = -25206,
  NotificationUnsupported = -25207,
  NotImplemented = -25208,
  NotificationAlreadyRegistered = -25209,
  NotificationNotRegistered = -25210,
  APIDisabled = -25211,
  NoValue = -25212,
  ParameterizedAttributeUnsupported = -25213,
  NotEnoughPrecision = -25214,
};

// The scoped enum does not convert to a number by itself, so the cast is kept here.
inline int32_t code(AXStatus s) { return static_cast<int32_t>(s); }

}  // namespace tamsel::platform
