#include "main/frame/process_state.h"

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/binding/tokens.h"
#include "main/observe/observe.h"
#include "main/observe/snapshot.h"

// Each subsystem owns its state and its reset; this file only calls them.

namespace tamsel {

void resetProcessState() {
  ax::resetDeadlineState();
  ax::resetRequestReads();
  ax::resetAskedForTree();
  observe::resetSnapshots();
  observe::resetWarmed();
  binding::resetBindingTables();
}

}  // namespace tamsel
