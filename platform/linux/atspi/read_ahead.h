// The walk's reads sent ahead: a tree level's reads go out together and cost about one wait.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "platform/linux/atspi/call_plan.h"
#include "platform/linux/atspi/node.h"

namespace tamsel::linuxdesk {

class ObjectReader;

/// What the core's walk will read of the children of an element, sent as
/// soon as their parent's child list is known, and the reads that wait on
/// earlier answers (an object's role, interfaces, child count or place),
/// sent as soon as those arrive.
class ReadAhead {
 public:
  explicit ReadAhead(ObjectReader& reader);

  /// Sends the walk's reads for the children of nodes whose child lists
  /// have arrived, so that a level of the tree costs about one wait.
  void expandFrontier(int timeoutMs);
  /// Sends the walk's reads of a node listed under `listedUnder`, replacing
  /// facts from earlier reads.
  void readAhead(Node& k, const ObjectRef& listedUnder, int timeoutMs);
  /// The reads that need a node's role, interfaces or child count: sent as
  /// soon as those are known. A node whose child list goes out joins the frontier.
  void sendLaterReads(Node& k, int timeoutMs);
  /// Sends the record reads of nodes whose extents have arrived inside their window.
  void sendPlacedReads(int timeoutMs);
  /// The children of a long list past those read ahead at once, in order:
  /// each read among them reads the next ahead (see readListedLater).
  void startLongList() { listedLater_.clear(); }
  void listLater(const ObjectRef& parent, const ObjectRef& child) { listedLater_.push_back({parent, child}); }
  /// Where `read` is a child of the long list whose later children wait,
  /// reads the next of them ahead.
  void readListedLater(const Node& read, int timeoutMs);
  /// Drops the reads waiting on others (the store's facts were dropped).
  void forget();

 private:
  /// Sends `fetches` of a node the walk reads ahead.
  void sendReads(Node& k, uint32_t fetches, int timeoutMs);
  /// Whether the node's extents lie wholly outside its window's.
  bool outsideItsWindow(const Node& k);
  /// Sends the reads that follow the action and character counts that have arrived.
  void sendArrivedCountReads(int timeoutMs);

  ObjectReader& reader_;
  NodeStore& store_;
  std::vector<ObjectRef> frontier_;      ///< child lists asked for by the walk, not yet expanded
  std::vector<ObjectRef> countsAwaited_;  ///< counts on the wire, the reads that follow them not yet sent
  struct AwaitingPlace {
    ObjectRef object;
    uint32_t fetches;
  };
  std::deque<AwaitingPlace> awaitingPlace_;  ///< record reads waiting for the extents asked before them
  std::deque<std::pair<ObjectRef, ObjectRef>> listedLater_;  ///< (parent, child) of a long list, in order
};

/// What its toolkit does not show, by the states at hand: neither SHOWING
/// nor VISIBLE (GTK 4 marks many shown objects VISIBLE only; browsers drop
/// SHOWING from content merely scrolled away, still there to scroll to); a
/// menu bar, never scrolled away, shows only when SHOWING (Firefox marks its
/// hidden one VISIBLE) where the toolkit sets SHOWING at all. A node whose states have not arrived is not hidden.
/// A tab page behind another, a toolbar's collapsed buttons, a hidden menu
/// bar are thus no children in the walk.
bool isHidden(const Node& k, const CallPlan& plan);
/// Parents whose children are there though not shown: a menu bar's closed
/// menus stand as its titles, a closed menu's or list's items are read once
/// a verb opens it (the walk does not expand a closed menu).
bool listsUnshown(uint32_t role);

/// GTK 3 lists its buttons' popovers under the window, hidden ones too,
/// though they name the button as parent. Other objects that name another
/// parent (LibreOffice's root pane names none of its frame's) are shown
/// content and stay.
bool isHiddenPopover(const Node& k, const ObjectRef& listedUnder);

/// GTK 3 lists a box's children in the square of their number (0.9 s for
/// 5,000, 24 s for 20,000), answering nothing else meanwhile: a longer list
/// is asked for only when the walk needs it, not ahead.
inline constexpr int kMostChildrenAhead = 1000;

}  // namespace tamsel::linuxdesk
