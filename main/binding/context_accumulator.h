#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/frame/json.h"

namespace tamsel::binding {

/// The bounded text around a bound target: a readable, cut-down copy of each
/// field for the reply, and digest-only copies of each field and visited node
/// for comparison. Lives for one capture.
struct ContextAccumulator {
  static constexpr size_t MAX_FIELDS = 128;
  static constexpr size_t MAX_NODES = 2000;
  static constexpr int64_t MAX_BYTES = 262144;
  static constexpr int64_t MAX_LABEL_BYTES = 4096;
  static constexpr int64_t MAX_TEXT_BYTES = 65536;

  std::vector<Json> fields;
  std::vector<Json> facts;
  std::vector<Json> nodes;
  bool complete = true;
  bool truncated = false;
  int64_t bytes = 0;
  int64_t editableCount = 0;
  std::string scope = "window";
  std::string scopeIdentity;

  /// Records one field (nothing at all for a secure one). `value` is none
  /// when unreadable.
  void append(const std::optional<std::string>& identity, const std::string& role, const std::string& label,
              const std::optional<std::string>& value, bool secure);
  /// Records one visited node; nodes do not count against `bytes`.
  void recordNode(const std::optional<std::string>& identity, const std::string& role,
                  const std::string& label, const std::optional<std::string>& value);
  /// The digest compared when a bound token is used; none when a recorded
  /// string cannot be written as JSON.
  std::optional<std::string> digest() const;

  /// The longest run of whole user-perceived characters from the start of
  /// `s` within `bytes` UTF-8 bytes; "" for a budget below 1.
  static std::string prefix(std::string_view s, int64_t bytes);
  /// True when `parent` is present and among `editableParents`.
  static bool contextSibling(const std::optional<std::string>& parent,
                             const std::set<std::string>& editableParents);
};

}  // namespace tamsel::binding
