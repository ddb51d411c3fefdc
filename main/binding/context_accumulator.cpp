#include "main/binding/context_accumulator.h"

#include <algorithm>

#include "main/ax/unicode_text.h"
#include "main/binding/binding_hash.h"

namespace tamsel::binding {

namespace {

int64_t utf16Length(std::string_view s) { return static_cast<int64_t>(text::toUtf16(s).size()); }

}  // namespace

std::string ContextAccumulator::prefix(std::string_view s, int64_t bytes) {
  if (bytes < 1) return "";
  if (s.size() <= static_cast<size_t>(bytes)) return std::string(s);
  return text::prefixBytes(s, static_cast<size_t>(bytes));
}

bool ContextAccumulator::contextSibling(const std::optional<std::string>& parent,
                                        const std::set<std::string>& editableParents) {
  return parent && editableParents.count(*parent) > 0;
}

void ContextAccumulator::append(const std::optional<std::string>& identity, const std::string& role,
                                const std::string& label, const std::optional<std::string>& value,
                                bool secure) {
  if (secure) return;
  if (fields.size() >= MAX_FIELDS) {
    complete = false;
    truncated = true;
    return;
  }
  const std::string whole = value.value_or("");
  std::string keptLabel = prefix(label, std::min(MAX_LABEL_BYTES, std::max<int64_t>(0, MAX_BYTES - bytes)));
  bytes += static_cast<int64_t>(keptLabel.size());
  std::string keptText = prefix(whole, std::min(MAX_TEXT_BYTES, std::max<int64_t>(0, MAX_BYTES - bytes)));
  bytes += static_cast<int64_t>(keptText.size());

  const bool cut = keptLabel != label || keptText != whole;
  const bool fieldComplete = identity.has_value() && value.has_value() && !cut;
  complete = complete && fieldComplete;
  truncated = truncated || cut;

  const int64_t length = value ? utf16Length(*value) : -1;
  fields.push_back(Json{{"identity", identity.value_or("")},
                        {"role", role},
                        {"label", std::move(keptLabel)},
                        {"text", std::move(keptText)},
                        {"readable", value.has_value()},
                        {"complete", fieldComplete},
                        {"length", length},
                        {"truncated", cut}});
  facts.push_back(Json{{"identity", identity.value_or("")},
                       {"role", role},
                       {"length", length},
                       {"readable", value.has_value()},
                       {"labelDigest", bindingHash(label)},
                       {"valueDigest", value ? bindingHash(*value) : ""}});
}

void ContextAccumulator::recordNode(const std::optional<std::string>& identity, const std::string& role,
                                    const std::string& label, const std::optional<std::string>& value) {
  if (nodes.size() >= MAX_NODES) {
    complete = false;
    truncated = true;
    return;
  }
  if (!identity) complete = false;
  nodes.push_back(Json{{"identity", identity.value_or("")},
                       {"role", role},
                       {"labelDigest", bindingHash(label)},
                       {"valueDigest", value ? bindingHash(*value) : ""},
                       {"readable", value.has_value()},
                       {"length", value ? utf16Length(*value) : -1}});
}

std::optional<std::string> ContextAccumulator::digest() const {
  return bindingDigest(Json{{"scope", scope},
                            {"scopeIdentity", scopeIdentity},
                            {"nodes", nodes},
                            {"editableCount", editableCount},
                            {"fields", facts},
                            {"complete", complete},
                            {"truncated", truncated}});
}

}  // namespace tamsel::binding
