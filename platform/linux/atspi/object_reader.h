// Reading other applications' objects over AT-SPI2: facts, children, windows and frames.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/cache_snapshots.h"
#include "platform/linux/atspi/call_plan.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/kept_facts.h"
#include "platform/linux/atspi/node.h"
#include "platform/linux/atspi/read_ahead.h"
#include "platform/linux/atspi/collection_index.h"
#include "platform/linux/atspi/vocabulary.h"
#include "platform/linux/atspi/window_places.h"
#include "platform/linux/x11/accessible_window.h"

namespace tamsel::linuxdesk {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Value;

/// What the accessibility service reads of other applications, and how
/// long it holds it. Reads are pipelined: one element's reads go out
/// together, the walk's reads of a tree level ahead of it (ReadAhead), facts
/// stay while the toolkit's events keep them true (KeptFacts), and a
/// toolkit's object cache fills what it lists (CacheSnapshots). Each call
/// answers within the element's time-out or the read's budget.
class ObjectReader {
 public:
  /// Without `keepFacts`, nothing read serves a later read beyond the
  /// short lifetimes of node.h (a fresh walk, for comparison).
  /// With `singleCallsOnly`, every application is read with its plan's
  /// single calls (withSingleCallsOnly), for comparison.
  explicit ObjectReader(bool keepFacts, bool singleCallsOnly = false);
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  /// The element's own time-out, else its application's, else the default.
  int timeoutMs(const AtspiElement& el) const;
  /// The time-out of every element of the application without its own.
  void setApplicationTimeout(const std::string& bus, float seconds) { appTimeout_[bus] = seconds; }

  /// Reads the facts `names` need, reusing what an earlier read of other
  /// attributes left; answers the element's status.
  AXStatus readNode(const AtspiElement& el, std::span<const std::string> names, Node** out);
  /// CannotComplete or InvalidUIElement when one of `fetches` failed so;
  /// Success otherwise (a missing interface only makes values absent).
  AXStatus failureOf(const Node& n, uint32_t fetches) const;
  /// Reads `fetches` of several objects together.
  void fetchMany(const std::vector<Node*>& nodes, uint32_t fetches, int timeoutMs);

  /// Live children, with the reads the walk will want of them already sent.
  std::vector<Element> childrenOf(const AtspiElement& el, Node& n, bool prefetch);
  /// Live children; of a long list only those inside its window (long_lists.h).
  std::vector<ObjectRef> liveChildren(Node& n, int timeoutMs);
  /// The applications on the bus, as their root objects.
  std::vector<ObjectRef> applications(int timeoutMs);
  /// The bus name of the application of `pid`; empty when none is on the bus.
  /// The last search for an application went unanswered a moment ago (a hung bus daemon).
  bool searchUnanswered() const { return silentNow(""); }
  std::string busOfPid(Pid pid);
  std::optional<Pid> pidOfBus(const std::string& bus, int timeoutMs);
  std::optional<ObjectRef> windowOf(Node& n, int timeoutMs);
  bool parentIsMenuBar(Node& n, int timeoutMs);
  NodeFacts factsOf(const AtspiElement& el, Node& n, int timeoutMs);
  /// Words of a browser's page that another record shows already (web_text.h):
  /// the object answers no text of its own, so "find" counts them once.
  bool repeatsShownText(const AtspiElement& el, Node& n, int timeoutMs);
  /// The object's screen frame; none where no one knows where its window is.
  std::optional<platform::Rect> frameOf(const AtspiElement& el, Node& n, int timeoutMs);
  /// An object's rectangle and whether it is placed on the screen: on a
  /// Wayland session whose compositor tells no window's place it is only
  /// window-relative (`placed` false), and absent when it lies wholly outside its window.
  struct Extent {
    platform::Rect rect;
    bool placed = true;
  };
  std::optional<Extent> extentOf(const AtspiElement& el, Node& n, int timeoutMs);
  /// The X window that is this accessible window, matched by pid, frame and name.
  std::optional<X11WindowIdentity> windowIdentity(const AtspiElement& el, Node& n, int timeoutMs);

  /// The calls an application is read with, chosen on first contact from
  /// its toolkit (atspi/call_plan.h).
  const CallPlan& planOf(const std::string& bus, int timeoutMs);
  bool windowRelativeFrames(const std::string& bus, int timeoutMs) {
    return everyFrameWindowRelative() || planOf(bus, timeoutMs).windowRelativeFrames;
  }

  /// After a write or an action on an application: where its events keep
  /// facts true, they stay, and the next read syncs with the events first;
  /// elsewhere every fact is dropped.
  void forgetAfterActing(const std::string& bus);

  // The pieces, for one another.
  NodeStore& store() { return store_; }
  CacheSnapshots& snapshots() { return snapshots_; }
  KeptFacts& kept() { return kept_; }
  /// When the last look at the application began: its first read after
  /// the reader left it alone a while. Facts read before it are an earlier
  /// look's.
  double lookStartedAt(const std::string& bus) const {
    auto it = looks_.find(bus);
    return it == looks_.end() ? -1e9 : it->second.startedAt;
  }
  ReadAhead& ahead() { return ahead_; }
  /// By object key: the window each object met lies in.
  ObjectMap<ObjectRef>& heldWindows() { return windowCache_; }
  /// Forgets where the object lies (its window, whether it is a bar's menu).
  void forgetPlaceOf(const ObjectRef& object);
  /// Fills `k` from its application's cache snapshot where its call plan
  /// trusts the cache; answers the fetches filled.
  uint32_t fillFromSnapshot(Node& k, int timeoutMs, bool listable = true);

 private:
  AXStatus nodeStatus(const Node& n) const;
  bool comboHasEntry(Node& n, int timeoutMs);
  std::vector<ObjectRef> childrenInItsWindow(Node& n, int timeoutMs);
  /// Drops every fact held (after a write or an action).
  void forgetAllFacts();

  NodeStore store_;
  std::map<std::string, float> appTimeout_;  ///< by bus name
  /// When an application's first contact (or the search for it) went
  /// unanswered: for a moment after, calls to it wait the least, so that
  /// one silence costs one wait, not one per call of the same command.
  std::map<std::string, double> silentAt_;  ///< by bus name; "" for the search
  bool silentNow(const std::string& bus) const;
  std::map<Pid, std::string> pidBus_;
  std::map<Pid, double> pidCheckedAt_;  ///< when pidBus_ was last confirmed
  std::map<std::string, Pid> busPid_;
  struct ChosenPlan {
    CallPlan plan;
    double chosenAt = 0;
    bool answered = false;  ///< the application named its toolkit
  };
  std::unordered_map<std::string, ChosenPlan> plans_;  ///< by bus name
  bool singleCallsOnly_ = false;
  CollectionIndex index_;
  /// The object's role and interfaces from its application's Collection
  /// index, where its plan reads them so; answers the fetches filled.
  uint32_t fillFromIndex(Node& n, int timeoutMs);
  struct Look {
    double startedAt = -1e9;
    double lastReadAt = -1e9;
  };
  /// A read of the application: one after a gap begins a new look.
  Look& noteRead(const std::string& bus);
  std::map<std::string, Look> looks_;  ///< by bus name
  ObjectMap<bool> barMenu_;      ///< by object key: a menu or menu item directly in a menu bar
  ObjectMap<ObjectRef> windowCache_;
  ObjectMap<ObjectRef> listedBy_;  ///< by object key: what listed a browser's object, for its texts
  CacheSnapshots snapshots_;
  WindowPlaces places_;
  KeptFacts kept_;
  ReadAhead ahead_;
};

inline int timeoutOf(float seconds) {
  int ms = static_cast<int>(seconds * 1000.0f + 0.5f);
  return ms < 1 ? 1 : ms;
}

/// The default wait of a call on an element without its own time-out.
inline constexpr float kDefaultTimeoutSeconds = 2.0f;

}  // namespace tamsel::linuxdesk
