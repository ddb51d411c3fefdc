#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/ax/attribute_batch.h"
#include "main/frame/json.h"
#include "main/observe/snapshot.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/value.h"

namespace tamsel::observe {

/// Where records go: ids are registered in the snapshot, records appended
/// to the observation's list.
struct RecordSink {
  Snapshot& snapshot;
  Json& records;
};

/// What the walk already knows about an element when it may get a record.
struct RecordInput {
  const platform::Element& element;
  const ax::AttributeBatch& batch;
  const std::string& role;
  const std::optional<std::string>& subrole;
  const std::optional<std::string>& label;
  const platform::Rect& frame;
  const std::optional<std::string>& surface;
  const std::optional<platform::Rect>& clip;
  bool levelStops;  ///< the depth option stops the walk at this element
  size_t childCount;
};

/// The record step: reads the element's value and actions, builds its sparse
/// record and emits it unless it has nothing to say. The id when emitted.
std::optional<int64_t> recordStep(const RecordInput& in, RecordSink sink);

/// A record for a scrollable area ("actions": ["scroll"]); returns its id.
int64_t emitScrollRecord(const platform::Element& element, const std::string& role,
                         const platform::Rect& frame, const std::optional<std::string>& label,
                         const std::optional<std::string>& surface, RecordSink sink);
/// A record for a depth-limited element without a record of its own; returns its id.
int64_t emitContainerRecord(const platform::Element& element, const std::string& role,
                            const platform::Rect& frame, const std::optional<std::string>& label,
                            const std::optional<std::string>& surface, size_t childCount, RecordSink sink);

}  // namespace tamsel::observe
