#pragma once

#include <vector>

#include "platform/sim/scene.h"
#include "tools/record/tree_record.h"

namespace tamsel::record {

/// The effects that turn the earlier reading into the later one: attribute
/// and frame changes, nodes added (under their nearest recorded parent) and
/// removed, focus moves and the application coming to the front. Nodes keep
/// their names across readings (one NodeNamer for both).
std::vector<sim::Effect> diffTrees(const TreeRecord& before, const TreeRecord& after);

}  // namespace tamsel::record
