#pragma once

#include "main/frame/dispatch.h"
#include "main/frame/json.h"

namespace tamsel {

/// "setText": sets the text, then for a value write reads the field back
/// and adds "delivery" ("delivered_verified" when it shows exactly the text).
Json setTextCommand(const Request& r);

/// "type": inserts the text at the focused element's selection when
/// "insert" is on and the field takes it, else types it ({"method":
/// "typed"}). With "activate" inside inFront, after raising the bound window.
Json typeCommand(const Request& r);

/// "key": one key with modifiers to the focused element; with "activate"
/// inside inFront, after raising the bound window.
Json keyCommand(const Request& r);

}  // namespace tamsel
