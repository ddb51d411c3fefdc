/*
 * Reads and requests the two system permissions, accessibility and screen recording, through the
 * platform layer.
 */
#include "main/frame/permissions.h"

#include "main/frame/failure.h"
#include "platform/platform.h"

namespace tamsel {

Json permissions() {
  return {{"accessibility", platform::ax().isProcessTrusted()},
          {"screenRecording", platform::windowServer().preflightCaptureAccess()}};
}

Json requestPermission(const std::string& kind) {
  bool granted;
  if (kind == "accessibility") {
    granted = platform::ax().requestTrust();
  } else if (kind == "screenRecording") {
    // The || stops at a granted preflight, so the request call, which may prompt, is made only
    // when access is still missing.
    granted =
        platform::windowServer().preflightCaptureAccess() || platform::windowServer().requestCaptureAccess();
  } else {
    throw fail("UNKNOWN_PERMISSION", kind);
  }
  return {{"kind", kind}, {"granted", granted}};
}

}  // namespace tamsel
