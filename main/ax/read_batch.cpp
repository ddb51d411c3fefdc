#include "main/ax/attribute_batch.h"
#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "platform/platform.h"

namespace tamsel::ax {
namespace {

std::vector<Value> readOneByOne(const Element& e, std::span<const std::string> names) {
  platform::Accessibility& a = platform::ax();
  std::vector<Value> result(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    prep(e);
    Value v;
    AXStatus status = a.copyAttribute(e, names[i], &v);
    noteRead(status);
    if (status == AXStatus::Success) result[i] = std::move(v);
  }
  return result;
}

}  // namespace

const Value* AttributeBatch::find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    // A name asked twice answers with its first value read, as a map by name would.
    if (names_[i] == name && !values_[i].isNull()) return &values_[i];
  }
  return nullptr;
}

std::map<std::string, Value> AttributeBatch::toMap() && {
  std::map<std::string, Value> result;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!values_[i].isNull()) result.emplace(names_[i], std::move(values_[i]));
  }
  return result;
}

AttributeBatch readAttributes(const Element& e, std::span<const std::string> names) {
  prep(e);
  std::vector<Value> values;
  values.reserve(names.size());
  AXStatus status = platform::ax().copyAttributes(e, names, &values);
  if (status == AXStatus::CannotComplete) noteRead(status);
  if (status != AXStatus::Success || values.size() != names.size()) {
    return AttributeBatch(names, readOneByOne(e, names));
  }
  for (Value& v : values) {
    if (const AXStatus* error = v.asError()) {
      noteRead(*error);
      v = Value();
    }
  }
  return AttributeBatch(names, std::move(values));
}

std::map<std::string, Value> readBatch(const Element& e, std::span<const std::string> names) {
  return readAttributes(e, names).toMap();
}

}  // namespace tamsel::ax
