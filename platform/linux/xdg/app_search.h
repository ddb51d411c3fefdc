// The application-search service: GIO's desktop-entry search, best first.
#pragma once

#include <memory>

#include "platform/app_search.h"

namespace tamsel::linuxdesk {

/// The index is GIO's desktop-entry search over the installed entries, the
/// one a desktop's own launcher uses; results are the entries' files, best
/// first. The lookup by identifier is the entry with that desktop-file id.
/// The query cannot start when no application folder exists.
std::unique_ptr<platform::AppSearch> makeDesktopFileSearch();

}  // namespace tamsel::linuxdesk
