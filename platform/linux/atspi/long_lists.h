// The children of a long list that lie inside its window, found by sampling indexes and read by index.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

/// A child list longer than this is never asked for whole: GTK 3 lists one
/// (GetChildren, its cache) in the square of its length, 24 s for 20,000,
/// answering nothing else meanwhile. Only the children inside the window
/// are read, by index (GetChildAtIndex, which every toolkit answers).
inline constexpr int kMostChildrenListed = 1000;
/// The most children of one long list read in one go.
inline constexpr int kMostChildrenInView = 2000;

using Extents = std::array<int32_t, 4>;

/// Whether the node's child count, read, is past kMostChildrenListed, or
/// its child list as held (a toolkit's cache lists one whose count it does
/// not give).
inline bool isLongList(const Node& n) {
  return ((n.have & kProps) && n.childCount > kMostChildrenListed) ||
         ((n.have & kChildren) && n.children.size() > static_cast<size_t>(kMostChildrenListed));
}

/// Sends the read of the node's extents unless those held are current (the
/// application has not moved anything since they were asked for).
void sendExtents(NodeStore& store, Node& k, int timeoutMs);

/// The children of `list` (a long list) that lie inside `view` (in the
/// coordinates of its extents), in order, each with its extents read into
/// `store`. Where the children lie in order along an axis, the first inside
/// is found by sampling indexes (never by the toolkit's search by point,
/// which walks every child on a miss); from there children are read by index
/// until a few in a row lie wholly outside `view`, and backwards likewise.
/// Stops at kMostChildrenInView or when `timeoutMs` has run out (`whole`
/// then false); empty where the list lies wholly outside `view`.
std::vector<ObjectRef> childrenInView(NodeStore& store, Node& list, const Extents& view, int timeoutMs,
                                      bool* whole);

}  // namespace tamsel::linuxdesk
