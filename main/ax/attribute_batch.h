#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/element.h"
#include "platform/value.h"

namespace tamsel::ax {

/// The attributes of one batched read, kept in the order of their names
/// (which the batch only borrows): the walk looks each one up once, so a
/// short scan beats building a map per element.
class AttributeBatch {
 public:
  AttributeBatch(std::span<const std::string> names, std::vector<platform::Value> values)
      : names_(names), values_(std::move(values)) {}

  /// The value read for `name`; null when it was not read (never a null or
  /// an error box).
  const platform::Value* find(std::string_view name) const;
  /// The value read for the name at `position`; null when not read.
  const platform::Value* at(size_t position) const {
    return position < values_.size() && !values_[position].isNull() ? &values_[position] : nullptr;
  }
  /// The same attributes as a map by name.
  std::map<std::string, platform::Value> toMap() &&;

 private:
  std::span<const std::string> names_;
  std::vector<platform::Value> values_;  ///< one per name; Null where not read
};

/// readBatch's reads, answered as a batch in the order of `names`.
AttributeBatch readAttributes(const platform::Element& e, std::span<const std::string> names);

}  // namespace tamsel::ax
