#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "main/frame/json.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/status.h"
#include "platform/value.h"

namespace tamsel::ax {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Rect;
using platform::Value;

constexpr size_t kDefaultLimit = 160;

/// Typed reads and writes of another application's elements. Reads never
/// throw: an error, a time-out or a wrong type gives the empty result.
/// Calls marked sliced apply the messaging time-out rule first.

std::optional<Value> attr(const Element& e, const std::string& name);                        // sliced
std::optional<std::string> string(const Element& e, const std::string& name, size_t limit = kDefaultLimit);
std::optional<std::string> text(const std::optional<Value>& v, size_t limit = kDefaultLimit);
/// The same over a value read elsewhere (a batch's); null reads as absent.
std::optional<std::string> text(const Value* v, size_t limit = kDefaultLimit);
std::optional<Rect> frame(const Element& e);
std::optional<Rect> frameOf(const std::optional<Value>& position, const std::optional<Value>& size);
std::optional<Rect> frameOf(const Value* position, const Value* size);
std::vector<std::string> actions(const Element& e);                                          // sliced
bool isSecure(const Element& e);
/// The application element: 1.5 s messaging time-out; the first call per pid
/// also asks the application to expose its full tree.
Element appElement(Pid pid);
/// False only when reading "AXRole" answers InvalidUIElement (not sliced).
bool alive(const Element& e);
/// {"x","y","w","h"}, each rounded half away from zero; w and h absolute.
Json rectJSON(const Rect& r);
bool settable(const Element& e, const std::string& name);                                    // sliced
long long childCount(const Element& e);                                                      // sliced
bool ownedBy(const Element& e, Pid pid);                                                     // not sliced
AXStatus write(const Element& e, const std::string& name, const Value& v);                   // sliced
AXStatus perform(const Element& e, const std::string& action);                               // sliced

/// Several attributes in one exchange; only those read successfully (never
/// a null or an error box). Falls back to single reads when the batch fails.
std::map<std::string, Value> readBatch(const Element& e, std::span<const std::string> names);

/// Convenience over values already read.
std::vector<Element> elementsOf(const std::optional<Value>& v);
std::optional<Element> elementOf(const std::optional<Value>& v);

/// Pids already asked to expose their full tree.
std::set<Pid>& askedForTree();
void resetAskedForTree();

}  // namespace tamsel::ax
