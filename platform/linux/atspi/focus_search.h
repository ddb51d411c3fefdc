// Finding an application's focused object where its toolkit offers no Collection to ask.
#pragma once

#include <optional>

#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// The first FOCUSED object in the application's active windows, searched
/// level by level through what is shown (SHOWING, or VISIBLE where the
/// toolkit sets no SHOWING), a level's reads sent together; bounded in
/// depth and in objects read, so a huge window costs a bounded search.
std::optional<ObjectRef> searchFocused(ObjectReader& reader, Node& app, int timeoutMs);

}  // namespace tamsel::linuxdesk
