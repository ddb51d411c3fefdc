#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi_bulk.h"
#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_node.h"
#include "platform/linux/atspi_vocabulary.h"

namespace tamsel::linuxdesk {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Value;

/// The accessibility service over AT-SPI2 (see atspi_accessibility.h).
class AtspiService : public platform::Accessibility {
 public:
  Element applicationElement(Pid pid) override;
  Element systemWideElement() override;
  AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) override;
  AXStatus copyAttributes(const Element& e, std::span<const std::string> names, std::vector<Value>* out) override;
  AXStatus setAttribute(const Element& e, const std::string& name, const Value& value) override;
  AXStatus isAttributeSettable(const Element& e, const std::string& name, bool* settable) override;
  AXStatus attributeValueCount(const Element& e, const std::string& name, long long* count) override;
  AXStatus actionNames(const Element& e, std::vector<std::string>* out) override;
  AXStatus performAction(const Element& e, const std::string& action) override;
  AXStatus elementAtPosition(const Element& root, float x, float y, Element* out) override;
  AXStatus pidOf(const Element& e, Pid* out) override;
  AXStatus setMessagingTimeout(const Element& e, float seconds) override;
  bool isProcessTrusted() override;
  bool requestTrust() override;

 private:
  // Reading (atspi_service.cpp).
  int timeoutMs(const AtspiElement& el) const;
  /// Reads the facts `names` need, reusing what an earlier read of other
  /// attributes left; answers the element's status.
  AXStatus readNode(const AtspiElement& el, std::span<const std::string> names, Node** out);
  AXStatus nodeStatus(const Node& n) const;
  /// CannotComplete or InvalidUIElement when one of `fetches` failed so;
  /// Success otherwise (a missing interface only makes values absent).
  AXStatus failureOf(const Node& n, uint32_t fetches) const;
  /// Reads `fetches` of several objects together.
  void fetchMany(const std::vector<Node*>& nodes, uint32_t fetches, int timeoutMs);
  /// Live children, with the reads the walk will want of them already sent.
  std::vector<Element> childrenOf(const AtspiElement& el, Node& n, bool prefetch);
  std::vector<ObjectRef> liveChildren(Node& n, int timeoutMs);
  std::vector<ObjectRef> applications(int timeoutMs);
  std::optional<ObjectRef> windowOf(Node& n, int timeoutMs);
  std::optional<ObjectRef> collectionMatch(const ObjectRef& root, uint64_t states, std::optional<uint32_t> role,
                                           int timeoutMs);
  bool parentIsMenuBar(Node& n, int timeoutMs);
  bool comboHasEntry(Node& n, int timeoutMs);
  NodeFacts factsOf(const AtspiElement& el, Node& n, int timeoutMs);
  std::optional<Pid> pidOfBus(const std::string& bus, int timeoutMs);
  struct Toolkit {
    bool gtk3 = false;  ///< lists foreign objects (popovers) under its windows
    bool gtk4 = false;  ///< places objects relative to their window
  };
  Toolkit toolkitOf(const std::string& bus, int timeoutMs);
  bool windowRelativeFrames(const std::string& bus, int timeoutMs) { return toolkitOf(bus, timeoutMs).gtk4; }
  /// Sends the walk's reads for the children of nodes whose child lists
  /// have arrived, so that a level of the tree costs about one wait.
  void expandFrontier(int timeoutMs);
  /// Sends the walk's reads of a node listed under `listedUnder`, replacing
  /// facts from earlier reads.
  void readAhead(Node& k, const ObjectRef& listedUnder, int timeoutMs);
  /// The reads that need a node's role, interfaces or child count: sent as
  /// soon as those are known. A node whose child list goes out joins the frontier.
  void sendLaterReads(Node& k, int timeoutMs);
  /// Drops every fact held (after a write or an action).
  void forgetAllFacts();

  // Writes of text (atspi_text_insertion.cpp).
  /// Puts UTF-8 text in at the object's caret, replacing its selection.
  AXStatus insertAtCaret(const ObjectRef& obj, const std::string& text, int timeoutMs);

  // Bulk facts (atspi_bulk.cpp).
  /// The application's snapshot that may serve `k`, taken anew when `k` was
  /// served by the last one; none where the toolkit's cache is not used.
  const BulkSnapshot* bulkFor(const Node& k, int timeoutMs);
  /// Fills `k` from its application's snapshot; answers the fetches filled.
  uint32_t fillFromBulk(Node& k, int timeoutMs);
  std::optional<platform::Rect> frameOf(const AtspiElement& el, Node& n, int timeoutMs);

  // Attribute values (atspi_attributes.cpp).
  static uint32_t fetchesFor(const std::string& name);
  AXStatus valueFor(const AtspiElement& el, Node& n, const std::string& name, Value* out);
  AXStatus systemWideValue(const std::string& name, Value* out);
  AXStatus appValue(const AtspiElement& el, Node& n, const std::string& name, Value* out);

  NodeStore store_;
  std::map<std::string, float> appTimeout_;  ///< by bus name
  std::map<Pid, std::string> pidBus_;
  std::map<Pid, double> pidCheckedAt_;  ///< when pidBus_ was last confirmed
  std::map<std::string, Pid> busPid_;
  std::map<std::string, Toolkit> toolkits_;  ///< by bus name
  std::vector<ObjectRef> frontier_;         ///< child lists asked for by the walk, not yet expanded
  std::map<std::string, bool> barMenu_;         ///< by object key: a menu directly in a menu bar
  std::map<std::string, ObjectRef> windowCache_;
  std::map<std::string, BulkSnapshot> bulk_;  ///< by bus name
  uint64_t bulkGenerations_ = 0;
};

inline int timeoutOf(float seconds) {
  int ms = static_cast<int>(seconds * 1000.0f + 0.5f);
  return ms < 1 ? 1 : ms;
}

/// The installed window hooks (atspi_operations.cpp).
std::optional<platform::Point> windowOrigin(Pid pid, const std::string& title, int width, int height);
AXStatus raiseWindow(Pid pid, const std::string& title, const platform::Rect& frame);

/// The default wait of a call on an element without its own time-out.
inline constexpr float kDefaultTimeoutSeconds = 2.0f;

}  // namespace tamsel::linuxdesk
