// Which statuses of a changing call show that nothing reached the application.
#include "main/ax/refused_calls.h"

namespace tamsel::ax {

using platform::AXStatus;

bool refusedBeforeSending(AXStatus status) {
  switch (status) {
    // The arguments were refused: the platform checks them before the call,
    // and the Linux backend answers it only before sending (no element, a
    // value of the wrong kind, no single option of that name).
    case AXStatus::IllegalArgument:
    // No such element: there is nothing in the application to act on (on
    // Linux: no object, a defunct one, or a bus or object that is gone).
    case AXStatus::InvalidUIElement:
    // The element has no such attribute or action: found out before the
    // call, or answered by the bus or toolkit for a method or property that
    // does not exist, which runs nothing.
    case AXStatus::AttributeUnsupported:
    case AXStatus::ActionUnsupported:
    // The application does not implement the call, or the platform's
    // accessibility is off: the call never ran.
    case AXStatus::NotImplemented:
    case AXStatus::APIDisabled:
      return true;
    // Failure: a call that ran and answered false, or an error of the
    // application's own handler. CannotComplete: no answer in time, so the
    // call may still run. Neither says that nothing was done.
    default:
      return false;
  }
}

}  // namespace tamsel::ax
