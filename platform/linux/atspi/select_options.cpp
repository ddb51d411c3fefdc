// A select whose options are chosen in place: the option it shows, and choosing one by its name.
#include "platform/linux/atspi/select_options.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/atspi/call_status.h"
#include "platform/linux/atspi/object_reader.h"

namespace tamsel::linuxdesk {
namespace {

std::string trimmed(const std::string& s) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto b = std::find_if_not(s.begin(), s.end(), space);
  auto e = std::find_if_not(s.rbegin(), s.rend(), space).base();
  return b < e ? std::string(b, e) : std::string();
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

/// The select's list (its menu or list box child) and that list's options,
/// their states read now.
struct Options {
  Node* list = nullptr;
  std::vector<Node*> items;  ///< in the list's order; a child's index is its place here
};

Options optionsOf(ObjectReader& reader, Node& select, int timeoutMs) {
  Options out;
  std::vector<Node*> kids;
  for (auto& k : reader.liveChildren(select, timeoutMs)) kids.push_back(&reader.store().get(k));
  reader.fetchMany(kids, kRole, timeoutMs);
  for (Node* k : kids) {
    if (k->role == ATSPI_ROLE_MENU || k->role == ATSPI_ROLE_LIST_BOX || k->role == ATSPI_ROLE_LIST) {
      out.list = k;
      break;
    }
  }
  if (!out.list) return out;
  for (auto& k : reader.liveChildren(*out.list, timeoutMs)) out.items.push_back(&reader.store().get(k));
  for (Node* k : out.items) reader.store().forget(*k, kState);
  reader.fetchMany(out.items, kRole | kState | kProps, timeoutMs);
  return out;
}

platform::AXStatus boolReply(const Reply& r) {
  auto ok = replyBool(r);
  return !r.ok() ? statusOf(r, platform::AXStatus::ActionUnsupported)
                 : (ok && *ok ? platform::AXStatus::Success : platform::AXStatus::Failure);
}

}  // namespace

std::optional<std::string> shownOption(ObjectReader& reader, Node& select, int timeoutMs) {
  Options o = optionsOf(reader, select, timeoutMs);
  for (Node* k : o.items) {
    if (hasState(k->states, ATSPI_STATE_SELECTED) && !trimmed(k->name).empty()) return trimmed(k->name);
  }
  return std::nullopt;
}

platform::AXStatus chooseOption(ObjectReader& reader, Node& select, const std::string& label, int timeoutMs) {
  using platform::AXStatus;
  Options o = optionsOf(reader, select, timeoutMs);
  const std::string wanted = trimmed(label);
  std::vector<size_t> exact, loose;
  for (size_t i = 0; i < o.items.size(); ++i) {
    const std::string name = trimmed(o.items[i]->name);
    if (name.empty()) continue;
    if (name == wanted) {
      exact.push_back(i);
    } else if (sameIgnoringCase(name, wanted)) {
      loose.push_back(i);
    }
  }
  const auto& matches = exact.empty() ? loose : exact;
  if (matches.size() != 1) return AXStatus::IllegalArgument;
  Node& option = *o.items[matches.front()];
  const CallPlan& plan = reader.planOf(select.object.bus, timeoutMs);
  if (plan.optionChoice == CallPlan::OptionChoice::bySelection) {
    Call c(o.list->object, kIfaceSelection, "SelectChild");
    c.i32(static_cast<int32_t>(matches.front()));
    return boolReply(AtspiBus::instance().call(std::move(c), timeoutMs));
  }
  if (plan.optionChoice != CallPlan::OptionChoice::byAction) return AXStatus::AttributeUnsupported;
  reader.store().send(option, kActions, timeoutMs);
  reader.store().collect(option, kActions, deadlineAfter(timeoutMs));
  for (size_t i = 0; i < option.actions.size(); ++i) {
    if (option.actions[i].empty() || !sameIgnoringCase(option.actions[i][0], "select")) continue;
    Call c(option.object, kIfaceAction, "DoAction");
    c.i32(static_cast<int32_t>(i));
    return boolReply(AtspiBus::instance().call(std::move(c), timeoutMs));
  }
  return AXStatus::ActionUnsupported;
}

}  // namespace tamsel::linuxdesk
