// What every Linux workspace answers alike, whatever the display server.
#include "platform/linux/workspace/common_answers.h"

#include <unistd.h>

#include "platform/linux/workspace/procfs.h"
#include "platform/linux/x11/text.h"
#include "platform/linux/xdg/desktop_entries.h"

namespace tamsel::linuxdesk {

// Answers from the process's own executable and the desktop entries, with no display server
// involved. If the executable's path cannot be read, the bundle comes back with its fields unset.
platform::OwnBundle ownBundleOfThisProcess() {
  platform::OwnBundle b;
  if (auto exe = executablePath(getpid())) {
    b.identifier = validUtf8(baseName(*exe));
    b.path = validUtf8(*exe);
  }
  return b;
}

// The first match wins, so an entry's name beats an equal id, and an id a program.
std::optional<std::string> applicationEntryPath(const std::string& name) {
  if (auto entry = entryPathForName(name)) return entry;
  if (auto entry = entryPathForId(name)) return entry;
  return entryPathForProgram(name);
}

}  // namespace tamsel::linuxdesk
