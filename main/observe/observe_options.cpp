/*
 * Reads one observation's settings from a request's JSON and forces the numeric limits into range,
 * so the walk can use them unchecked. A request that is not an object leaves the defaults in
 * place.
 */
#include "main/observe/observe_options.h"

#include <algorithm>

#include "main/frame/request_fields.h"

namespace tamsel::observe {

namespace {

// Zero and negative values take the fallback, not a lower bound: a budgetMs of -5 gives 10000,
// while 90000 gives 60000.
int64_t positiveUpTo(std::optional<long long> v, int64_t upper, int64_t fallback) {
  return v && *v > 0 ? std::min<int64_t>(*v, upper) : fallback;
}

// Pulls to the nearest bound, unlike positiveUpTo: a depth of 0 becomes 1 and 9 becomes 3.
int64_t clampUpperFirst(int64_t v, int64_t lower, int64_t upper) {
  return std::max(std::min(v, upper), lower);
}

}  // namespace

ObserveOptions::ObserveOptions(const Json& request) {
  if (!request.is_object()) return;
  windowTitle = optionalStringField(request, "windowTitle");
  windowId = optionalIntegerField(request, "windowId");
  if (auto v = optionalIntegerField(request, "maxElements")) maxElements = clampUpperFirst(*v, 1, 2000);
  budgetMs = positiveUpTo(optionalIntegerField(request, "budgetMs"), 60000, 10000);
  readTimeoutMs = positiveUpTo(optionalIntegerField(request, "readTimeoutMs"), 10000, 1500);
  if (auto v = optionalIntegerField(request, "depth")) depth = clampUpperFirst(*v, 1, 3);
  if (auto root = objectField(request, "rootElement")) {
    rootObservation = optionalIntegerField(*root, "observationId");
    rootElement = optionalIntegerField(*root, "element");
  }
  surface = optionalStringField(request, "surface");
}

}  // namespace tamsel::observe
