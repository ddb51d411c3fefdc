// The walk's reads sent ahead: a tree level's reads go out together and cost about one wait.
#include "platform/linux/atspi/read_ahead.h"

#include <atspi/atspi-constants.h>

#include "platform/linux/atspi/object_reader.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {
namespace {

// What the walk reads of every element; sent for children as soon as their
// parent's child list is known.
constexpr uint32_t kWalkFetches = kProps | kRole | kState | kIfaces | kExtents;
// What the walk reads only of elements that get a record.
constexpr uint32_t kRecordFetches = kText | kValue | kActions;

// Roles that only hold other objects.
bool isPlainContainer(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
      return true;
    default:
      return false;
  }
}

}  // namespace

ReadAhead::ReadAhead(ObjectReader& reader) : reader_(reader), store_(reader.store()) {}

bool isHidden(const Node& k, const CallPlan& plan) {
  if (!(k.have & kState)) return false;
  if (hasState(k.states, ATSPI_STATE_SHOWING)) return false;
  if (k.role == ATSPI_ROLE_MENU_BAR && !plan.showingOnWindowsOnly) return true;
  return !hasState(k.states, ATSPI_STATE_VISIBLE);
}

bool listsUnshown(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_COMBO_BOX:
      return true;
    default:
      return false;
  }
}

bool isHiddenPopover(const Node& k, const ObjectRef& listedUnder) {
  if (!k.parent || k.parent->isNull() || *k.parent == listedUnder) return false;
  if (!(k.have & kState)) return false;
  return !hasState(k.states, ATSPI_STATE_SHOWING);
}

void ReadAhead::readAhead(Node& k, const ObjectRef& listedUnder, int timeoutMs) {
  double now = monotonicSeconds();
  uint32_t filled = 0;
  const Node* owner = store_.find(listedUnder);
  const bool listable =
      !(owner && (owner->have & kState) && hasState(owner->states, ATSPI_STATE_MANAGES_DESCENDANTS));
  const bool kept = reader_.kept().factsKeptNow(k.object.bus);
  if (kept) {
    // Held facts are true by the events: read only what is missing.
    // A walk places what it reads in its windows: they are checked first.
    reader_.kept().checkWindowsIfDue(k.object.bus, timeoutMs);
    reader_.kept().noteListedUnder(k, listedUnder, timeoutMs);
    if ((k.have & kExtents) && !store_.extentsCurrent(k)) store_.forget(k, kExtents);
    k.prefetchedAt = now;
    if ((k.have & kBasicFetches) != kBasicFetches) filled = reader_.fillFromSnapshot(k, timeoutMs, listable);
  } else {
    // Read ahead moments ago in this look (by the frontier): those answers
    // are coming. Read ahead in an earlier look, they may be old already.
    if (now - k.prefetchedAt < kFactLifetimeSeconds && k.answered.empty() &&
        k.prefetchedAt >= reader_.lookStartedAt(k.object.bus))
      return;
    // Anything older, answered or still on the wire, is replaced.
    k.pending.clear();
    store_.forget(k, ~0u);
    store_.noteListedUnder(k, listedUnder, timeoutMs);
    k.prefetchedAt = now;
    // GTK 4's cache lists an application's root with no parent and no children.
    filled = k.object.path == kRootPath ? 0 : reader_.fillFromSnapshot(k, timeoutMs, listable);
  }
  // Its basic facts at hand, held or just filled.
  const bool known = (kept ? k.have : filled) & kProps;
  // A hidden popover listed under the window is dropped from the walk: its
  // basic facts show it, and nothing more is read of it.
  if (known && reader_.planOf(k.object.bus, timeoutMs).listsPopovers && isHiddenPopover(k, listedUnder))
    return;
  // Nor is anything below what does not show read ahead: the walk leaves it out.
  const Node* lister = store_.find(listedUnder);
  const bool dropsHidden = listedUnder.path != kRootPath && !(lister && listsUnshown(lister->role));
  if (known && dropsHidden && isHidden(k, reader_.planOf(k.object.bus, timeoutMs))) return;
  // The application's own children are windows or not by their parent.
  const uint32_t parent = listedUnder.path == kRootPath ? uint32_t{kParent} : 0u;
  store_.send(k, (kWalkFetches | parent) & ~filled, timeoutMs);
  // With the facts at hand, the reads that wait on them go out at once;
  // objects that name another parent are not this walk's.
  const bool ownChild = !k.parent || k.parent->isNull() || *k.parent == listedUnder;
  if (known && ownChild) sendLaterReads(k, timeoutMs);
}

void ReadAhead::sendLaterReads(Node& k, int timeoutMs) {
  uint32_t more = 0;
  // A menu's items are read when the walk opens it: closed menus are not walked.
  if ((k.have & kProps) && k.childCount > 0 && k.childCount <= kMostChildrenAhead &&
      !k.pending.count(kChildren) && k.role != ATSPI_ROLE_MENU) {
    if (!(k.have & kChildren)) {
      more |= kChildren;
      frontier_.push_back(k.object);
    } else if (!k.children.empty() && !store_.find(k.children.front())) {
      // Listed by the toolkit's cache: the next level is read ahead without waiting for a list.
      frontier_.push_back(k.object);
    }
  }
  if (k.have & kIfaces) {
    if ((k.ifaces & kHasText) && isTextRole(k.role)) more |= kText;
    // A page's block may show words of its own (web_text.h).
    if ((k.ifaces & kHasText) && k.role == ATSPI_ROLE_SECTION && reader_.planOf(k.object.bus, timeoutMs).browser)
      more |= kText;
    // Containers get no record, so nobody asks for their value or actions
    // (GTK 4 gives every panel the Action interface); one who does reads them then.
    if (!isPlainContainer(k.role)) {
      if (k.ifaces & kHasValue) more |= kValue;
      if (k.ifaces & kHasAction) more |= kActions;
    }
  }
  // What only a record needs waits for the element's place: one outside its
  // window gets no record (a long list scrolled away).
  const uint32_t forRecord = more & kRecordFetches;
  if (forRecord && !(k.have & kExtents) && k.pending.count(kExtents)) {
    awaitingPlace_.push_back({k.object, forRecord});
    more &= ~forRecord;
  } else if (forRecord && outsideItsWindow(k)) {
    more &= ~forRecord;
  }
  sendReads(k, more, timeoutMs);
}

void ReadAhead::sendReads(Node& k, uint32_t fetches, int timeoutMs) {
  if (!fetches) return;
  store_.send(k, fetches, timeoutMs);
  // Actions read one by one, and text read up to its count, need a count
  // first: the frontier sends the rest as soon as it arrives, not when the
  // walk asks for them.
  if (store_.awaitsFollowUp(k)) countsAwaited_.push_back(k.object);
}

bool ReadAhead::outsideItsWindow(const Node& k) {
  if (!(k.have & kExtents) || !k.extents) return false;
  const auto& windows = reader_.heldWindows();
  auto it = windows.find(keyOf(k.object));
  if (it == windows.end() && k.parent) it = windows.find(keyOf(*k.parent));
  if (it == windows.end()) return false;
  const Node* w = store_.find(it->second);
  if (!w || w == &k || !(w->have & kExtents) || !w->extents) return false;
  const auto& e = *k.extents;
  const auto& we = *w->extents;
  const int64_t x0 = e[0], y0 = e[1], x1 = x0 + e[2], y1 = y0 + e[3];
  const int64_t wx0 = we[0], wy0 = we[1], wx1 = wx0 + we[2], wy1 = wy0 + we[3];
  return x0 >= wx1 || y0 >= wy1 || x1 <= wx0 || y1 <= wy0;
}

void ReadAhead::readListedLater(const Node& read, int timeoutMs) {
  // Only while the walk is in that list: a list it left costs nothing more.
  for (int i = 0; i < 2 && !listedLater_.empty(); ++i) {
    if (!read.parent || *read.parent != listedLater_.front().first) return;
    auto [parent, kid] = std::move(listedLater_.front());
    listedLater_.pop_front();
    readAhead(store_.get(kid), parent, timeoutMs);
  }
}

void ReadAhead::sendPlacedReads(int timeoutMs) {
  if (awaitingPlace_.empty()) return;
  AtspiBus::instance().pump();
  // Answers come in the order asked: the first still on its way ends the look.
  while (!awaitingPlace_.empty()) {
    const AwaitingPlace& a = awaitingPlace_.front();
    if (Node* k = store_.find(a.object)) {
      auto it = k->pending.find(kExtents);
      if (it != k->pending.end()) {
        if (!it->second.done()) return;
        store_.collect(*k, kExtents, deadlineAfter(timeoutMs));
      }
      if ((k->have & kExtents) && !outsideItsWindow(*k)) sendReads(*k, a.fetches, timeoutMs);
    }
    awaitingPlace_.pop_front();
  }
}

void ReadAhead::sendArrivedCountReads(int timeoutMs) {
  std::vector<ObjectRef> waiting;
  for (const auto& ref : std::exchange(countsAwaited_, {})) {
    Node& n = store_.get(ref);
    if (!store_.awaitsFollowUp(n)) continue;
    store_.sendFollowUpReads(n, timeoutMs);
    if (store_.awaitsFollowUp(n)) waiting.push_back(ref);
  }
  countsAwaited_ = std::move(waiting);
}

void ReadAhead::expandFrontier(int timeoutMs) {
  sendPlacedReads(timeoutMs);
  if (frontier_.empty() && countsAwaited_.empty()) return;
  AtspiBus::instance().pump();
  sendArrivedCountReads(timeoutMs);
  // Reading ahead adds to the frontier: expand the nodes it held until now.
  const std::vector<ObjectRef> held = std::exchange(frontier_, {});
  for (const auto& ref : held) {
    Node& f = store_.get(ref);
    auto it = f.pending.find(kChildren);
    if (it == f.pending.end() && !(f.have & kChildren)) continue;
    if (it != f.pending.end() && !it->second.done()) {
      frontier_.push_back(ref);
      continue;
    }
    store_.collect(f, kChildren, deadlineAfter(timeoutMs));
    // Their window is known before the walk lists them: what lies outside it gets no record reads.
    std::optional<ObjectRef> window;
    if (isWindowRole(f.role)) {
      window = f.object;
    } else if (auto w = reader_.heldWindows().find(keyOf(f.object)); w != reader_.heldWindows().end()) {
      window = w->second;
    }
    for (const auto& kid : f.children) {
      if (kid.isNull()) continue;
      if (window) reader_.heldWindows().try_emplace(keyOf(kid), *window);
      readAhead(store_.get(kid), f.object, timeoutMs);
    }
  }
}

void ReadAhead::forget() {
  countsAwaited_.clear();
  awaitingPlace_.clear();
  listedLater_.clear();
}

}  // namespace tamsel::linuxdesk
