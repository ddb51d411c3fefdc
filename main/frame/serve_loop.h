#pragma once

#include <functional>
#include <optional>
#include <string>

#include "main/frame/json.h"

namespace tamsel {

/// Exit status after a refused hello.
constexpr int EXIT_HANDSHAKE_REFUSED = 77;

/// What the loop calls; defaults are the helper's own `handle` and
/// `parentRefusal`. Tests put their own in.
struct ServeHooks {
  std::function<Json(const Json&)> handle;
  std::function<std::optional<std::string>()> parentRefusal;
};

/// The reply of an authenticated request: the handler's reply or failure
/// with the frame keys and the delivery class applied. Never throws.
Json answer(const Json& request, const std::function<Json(const Json&)>& handle);

/// Serves request lines from `inFd`, replies to `outFd`, one at a time,
/// until end of input (returns 0) or a refused hello (returns 77).
int serve(int inFd, int outFd, const std::optional<std::string>& secret, ServeHooks hooks = {});

}  // namespace tamsel
