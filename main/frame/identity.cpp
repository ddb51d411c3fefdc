/*
 * Reports which process and bundle the helper runs as, and which process the system holds
 * responsible for it.
 */
#include "main/frame/identity.h"

#include "platform/platform.h"

namespace tamsel {

Json identity() {
  auto& processes = platform::processes();
  platform::Pid own = processes.ownPid();
  platform::OwnBundle bundle = platform::workspace().ownBundle();
  // A bundle without an identifier is reported as "", so the key is present either way.
  Json out = {{"pid", own}, {"bundleId", bundle.identifier.value_or("")}, {"bundlePath", bundle.path}};
  if (processes.hasResponsibilityLookup()) {
    platform::Pid responsible = processes.responsiblePid(own);
    out["responsiblePid"] = responsible;
    out["ownResponsible"] = responsible == own;
  }
  return out;
}

}  // namespace tamsel
