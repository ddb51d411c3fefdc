#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "platform/platform.h"

namespace tamsel::ax {
namespace {

std::map<std::string, Value> readOneByOne(const Element& e, std::span<const std::string> names) {
  platform::Accessibility& a = platform::ax();
  std::map<std::string, Value> result;
  for (const std::string& name : names) {
    prep(e);
    Value v;
    AXStatus status = a.copyAttribute(e, name, &v);
    noteRead(status);
    if (status == AXStatus::Success && !v.isNull()) result.emplace(name, std::move(v));
  }
  return result;
}

}  // namespace

std::map<std::string, Value> readBatch(const Element& e, std::span<const std::string> names) {
  prep(e);
  std::vector<Value> values;
  values.reserve(names.size());
  AXStatus status = platform::ax().copyAttributes(e, names, &values);
  if (status == AXStatus::CannotComplete) noteRead(status);
  if (status != AXStatus::Success || values.size() != names.size()) {
    return readOneByOne(e, names);
  }
  std::map<std::string, Value> result;
  for (size_t i = 0; i < names.size(); ++i) {
    if (const AXStatus* error = values[i].asError()) noteRead(*error);
    if (values[i].isNull() || values[i].isErrorBox()) continue;
    result.emplace(names[i], std::move(values[i]));
  }
  return result;
}

}  // namespace tamsel::ax
