// A press whose action runs a dialog inside the call that made it.
#include "main/input/modal_press.h"

#include <algorithm>
#include <vector>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "main/frame/failure.h"
#include "main/frame/unanswered_calls.h"
#include "platform/platform.h"

namespace tamsel::input {

using platform::Pid;

namespace {

// How long a silent application is given to show the window its press
// opened (a file chooser takes a while to build), looked for this often.
constexpr double kDialogWaitSeconds = 1.5;
constexpr double kDialogPollSeconds = 0.02;
constexpr long long kProbeMsMin = 50, kProbeMsMax = 1000;
// How long keys wait for an application showing a second window to answer.
constexpr long long kKeyProbeMs = 1000;

std::vector<const platform::WindowInfo*> normalWindows(const std::vector<platform::WindowInfo>& list, Pid pid) {
  std::vector<const platform::WindowInfo*> own;
  for (const auto& w : list)
    if (w.ownerPid == pid && w.layer.value_or(0) == 0 && w.onScreen.value_or(true)) own.push_back(&w);
  return own;
}

/// The front window's title once the pid shows a second normal window.
std::optional<std::string> secondWindowTitle(Pid pid) {
  platform::Clock& clock = platform::clock();
  const double until = clock.uptime() + kDialogWaitSeconds;
  for (;;) {
    if (auto title = dialogOfSilentApp(pid)) return title;
    if (clock.uptime() >= until) return std::nullopt;
    clock.sleep(kDialogPollSeconds);
  }
}

std::string pressLeftDialogMessage(const std::string& title) {
  return "the press opened the window \"" + title +
         "\" and the application runs it inside the press: it answers nothing until that window closes "
         "(observe names it; keys and typing are refused meanwhile, since one could hang the application); "
         "ask the user to close it, and choose such items by their shortcut with \"key\"";
}

std::string silentDialogMessage(const std::string& title) {
  return "the application does not answer while its window \"" + title +
         "\" is open, perhaps a dialog run inside the call that opened it: a key now could hang the "
         "application; nothing was sent (ask the user to close it)";
}

}  // namespace

void checkPressLeftDialog(Pid pid, long long probeMs, const std::string& action) {
  // A read that already went unanswered makes the probe say nothing new.
  if (ax::requestReads().timedOut) return;
  probeMs = std::clamp(probeMs, kProbeMsMin, kProbeMsMax);
  // The read goes where the press went: it is answered once the
  // application has finished handling the press, and not before. Its
  // role: one cheap call (facts are dropped after an action), where a focus
  // search may walk a whole browser.
  ax::withDeadline(probeMs, probeMs, [&] { return ax::attr(ax::appElement(pid), "AXRole"); });
  if (!ax::requestReads().timedOut) return;
  // Nothing is read before the press, so that an ordinary one costs a
  // single read: silent and showing a second window is the dialog's sign.
  std::optional<std::string> title = secondWindowTitle(pid);
  // Silent with one window: a slow action, answered as any press.
  if (!title) return;
  throw uncertain("ACTION_UNCERTAIN", pressLeftDialogMessage(*title), Json{{"action", action}, {"window", *title}});
}

std::optional<std::string> dialogOfSilentApp(Pid pid) {
  auto list = platform::windowServer().windowList(true);
  if (!list) return std::nullopt;
  auto own = normalWindows(*list, pid);
  if (own.size() < 2 || !own.front()->title || own.front()->title->empty()) return std::nullopt;
  return *own.front()->title;
}

void refuseKeysWhileSilent(Pid pid) {
  // Only an application showing a second window can be in a dialog's loop.
  std::optional<std::string> dialog = dialogOfSilentApp(pid);
  if (!dialog) return;
  // Its window list is read afresh, not from what its events told before.
  if (!ax::requestReads().timedOut)
    ax::withDeadline(kKeyProbeMs, kKeyProbeMs, [&] { return ax::attr(ax::appElement(pid), "AXWindows"); });
  if (ax::requestReads().timedOut) throw undelivered("EVENT_FAILED", silentDialogMessage(*dialog));
}

}  // namespace tamsel::input
