#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main/frame/json.h"

namespace tamsel::observe {

/// Everything that shapes one observation. Parsing from a request never
/// fails: a missing or mistyped key is absent, numbers are clamped.
struct ObserveOptions {
  std::optional<std::string> windowTitle;
  std::optional<int64_t> windowId;
  int64_t maxElements = 400;
  int64_t budgetMs = 10000;
  int64_t readTimeoutMs = 1500;
  std::optional<int64_t> depth;
  std::optional<int64_t> rootObservation;
  std::optional<int64_t> rootElement;
  std::optional<std::string> surface;

  ObserveOptions() = default;
  /// Reads the options from an "observe" request (any JSON value).
  explicit ObserveOptions(const Json& request);
};

}  // namespace tamsel::observe
