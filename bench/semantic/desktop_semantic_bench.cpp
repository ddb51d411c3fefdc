// Median time of each semantic verb and of "menuForKeys" on real
// applications (gtk3-widget-factory, mousepad). Run inside the headless session:
//   scripts/desktop-session.sh run build/dev/bench/desktop_semantic_bench [ROUNDS]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/process_state.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/snapshot.h"
#include "platform/platform.h"

namespace {

using namespace tamsel;
using Clock = std::chrono::steady_clock;

// Starts a program found through PATH and returns its process id at once, without waiting for it
// to show a window. Callers poll for readiness themselves.
pid_t launch(const char* program) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child becomes leader of its own session and process group. That is what lets main end it
    // with a negative process id, which also reaches helpers it started in the same group.
    setsid();
    execlp(program, program, static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit skips the exit handlers and the buffered output that
    // the child inherited from the benchmark.
    _exit(127);
  }
  return pid;
}

// A Failure becomes an ordinary reply with an "error" field. Measurements can then count failed
// rounds by their code, and polling loops can simply try again.
Json call(const Json& request) {
  try {
    return handle(request);
  } catch (const Failure& f) {
    return Json{{"error", f.code}, {"message", f.message}};
  }
}

// Polls until the tree lists at least the wanted number of elements, since an application that is
// still starting may show only part of it. With 120 tries and half a second between them it gives
// up after a minute plus the time of the calls, and then returns an empty object.
Json observeWhenReady(pid_t pid, size_t least) {
  for (int i = 0; i < 120; ++i) {
    Json r = call({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
    if (r.contains("elements") && r["elements"].size() >= least) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return Json::object();
}

// Returns the first record in observation order that satisfies the predicate, or null when none
// does.
Json find(const Json& observed, const std::function<bool(const Json&)>& wanted) {
  for (const Json& r : observed["elements"]) {
    if (wanted(r)) return r;
  }
  return nullptr;
}

Json semantic(pid_t pid, const Json& record, const std::string& verb, Json extra = Json::object()) {
  Json request{
      {"cmd", "semantic"}, {"pid", pid}, {"element", record["id"]}, {"verb", verb}, {"frontWatchMs", 0}};
  // Fields in extra are merged last, so they add to the request, as "value" does for "select", and
  // would replace a default of the same name.
  request.update(extra);
  return call(request);
}

// Runs `step(i)` `rounds` times and prints the median and the outcomes seen.
void measure(const char* name, int rounds, const std::function<Json(int)>& step,
             const std::function<void()>& prepare = {}) {
  std::vector<double> ms;
  std::map<std::string, int> outcomes;
  for (int i = 0; i < rounds; ++i) {
    // Preparation runs before the clock starts, so undoing the previous round is not charged to
    // the step.
    if (prepare) prepare();
    auto start = Clock::now();
    Json r = step(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // An error takes precedence over the other fields. A menu reply with one entry counts as
    // "items 1", and an action that reports "already" is kept apart from one that was delivered.
    std::string outcome = r.contains("error")     ? r["error"].get<std::string>()
                          : r.contains("items")   ? "items " + std::to_string(r["items"].size())
                          : r.contains("already") ? "already"
                                                  : r.value("delivery", "?");
    ++outcomes[outcome];
  }
  std::sort(ms.begin(), ms.end());
  std::string seen;
  for (const auto& [o, n] : outcomes) seen += " " + o + " x" + std::to_string(n);
  // The middle index needs at least one round. With 21 rounds it is index 10, the true median;
  // with 20 it is also index 10, the upper of the two middle values.
  std::printf("%-22s median %8.1f ms  (min %7.1f, max %7.1f;%s)\n", name, ms[ms.size() / 2], ms.front(),
              ms.back(), seen.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, so measure has a sample to report.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::string error;
  auto made = platform::makePlatform(0, nullptr, &error);
  if (!made) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  platform::ScopedPlatform installed(std::move(made));
  if (!platform::ax().requestTrust()) {
    std::fprintf(stderr, "no AT-SPI bus\n");
    return 1;
  }
  resetProcessState();
  // Both programs start now, so the editor can load while the first one is being measured.
  pid_t factory = launch("gtk3-widget-factory");
  pid_t editor = launch("mousepad");
  Json page1 = observeWhenReady(factory, 30);
  if (page1.empty()) {
    std::fprintf(stderr, "gtk3-widget-factory showed no tree\n");
    kill(-factory, SIGKILL);
    kill(-editor, SIGKILL);
    return 1;
  }
  // The returned predicate keeps the pointer and not a copy of the text, so the argument must
  // outlive it. The string literals used below do.
  auto label = [](const char* l) { return [l](const Json& r) { return r.value("label", "") == l; }; };
  // The checked state must be a real true or false, which passes over a box in a mixed state, and
  // a record that carries "enabled" is skipped as well.
  Json box = find(page1, [](const Json& r) {
    return r["role"] == "AXCheckBox" && r.value("label", "") == "checkbutton" && !r.contains("enabled") &&
           r.contains("states") && r["states"]["checked"].is_boolean();
  });
  Json spin =
      find(page1, [](const Json& r) { return r["role"] == "AXIncrementor" && !r.contains("enabled"); });
  Json scale = find(page1, [](const Json& r) { return r["role"] == "AXSlider" && !r.contains("enabled"); });
  Json combo = find(
      page1, [](const Json& r) { return r["role"] == "AXPopUpButton" && r.value("label", "") == "Left"; });
  std::printf("gtk3-widget-factory, %d rounds each\n", rounds);
  measure("toggle", rounds, [&](int) { return semantic(factory, box, "toggle"); });
  // Even rounds check and odd rounds uncheck, so each round after the first asks for the opposite
  // of the one before.
  measure("check / uncheck", rounds,
          [&](int i) { return semantic(factory, box, i % 2 ? "uncheck" : "check"); });
  // What an agent's next look costs once its action landed.
  measure(
      "observe after a toggle", rounds,
      [&](int) { return call({{"cmd", "observe"}, {"pid", factory}, {"maxElements", 2000}}); },
      [&] { semantic(factory, box, "toggle"); });
  measure("increment (spin)", rounds, [&](int) { return semantic(factory, spin, "increment"); });
  measure("decrement (spin)", rounds, [&](int) { return semantic(factory, spin, "decrement"); });
  // Alternating the direction keeps the slider near where it began, so a long run does not push it
  // against one end.
  measure("increment (scale)", rounds,
          [&](int i) { return semantic(factory, scale, i % 2 ? "decrement" : "increment"); });
  // The combo box was found by its label "Left", so round 0 selects "Right" and makes a real
  // change.
  measure("select (combo list)", rounds, [&](int i) {
    return semantic(factory, combo, "select", {{"value", i % 2 ? "Left" : "Right"}});
  });
  // An odd number of rounds, such as the default 21, ends on "Right". This puts the first choice
  // back, untimed.
  semantic(factory, combo, "select", {{"value", "Left"}});
  measure(
      "show_menu (combo)", rounds, [&](int) { return semantic(factory, combo, "show_menu"); },
      [&] {
        // Closes the menu the previous round opened, so that each round starts with the menu shut.
        // Before round 0 there may be none, and then nothing is closed.
        platform::Element control = observe::element(factory, combo["id"].get<int64_t>(), std::nullopt);
        if (auto menu = observe::openMenuNear(control, factory)) observe::closeMenu(*menu);
      });
  {
    // Preparation runs only before a round, so the menu opened by the last one is still to be
    // closed before the page changes.
    platform::Element control = observe::element(factory, combo["id"].get<int64_t>(), std::nullopt);
    if (auto menu = observe::openMenuNear(control, factory)) observe::closeMenu(*menu);
  }

  semantic(factory, find(page1, label("Page 2")), "check");
  // The wait comes before the observation because the old page already listed at least 30 elements
  // and could satisfy the threshold of 20 by itself.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Json page2 = observeWhenReady(factory, 20);
  Json expander = find(page2, label("Expander"));
  measure("collapse / expand", rounds,
          [&](int i) { return semantic(factory, expander, i % 2 ? "expand" : "collapse"); });
  // With an odd number of rounds the last step was a collapse, so the expander is opened again
  // before leaving the page.
  semantic(factory, expander, "expand");

  semantic(factory, find(page2, label("Page 3")), "check");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Json page3 = observeWhenReady(factory, 20);
  Json cell = find(page3, label("Charlemagne"));
  measure("collapse / expand row", rounds,
          [&](int i) { return semantic(factory, cell, i % 2 ? "expand" : "collapse"); });
  // The list is told from other scroll areas by geometry alone: taller than 250 and starting below
  // 300 on the screen. A different window position or size can change the match.
  Json area = find(page3, [](const Json& r) {
    return r["role"] == "AXScrollArea" && r["frame"]["h"].get<int>() > 250 &&
           r["frame"]["y"].get<int>() > 300;
  });
  // Keeps the rows at or below the top of the scroll area, which drops those of lists higher up.
  // The last one kept is the target of "scroll_to".
  std::vector<Json> rows;
  for (const Json& r : page3["elements"]) {
    if (r["role"] == "AXRow" && r["frame"]["y"].get<int>() >= area["frame"]["y"].get<int>())
      rows.push_back(r);
  }
  auto scrollBy = [&](int dy) {
    return call({{"cmd", "scrollElement"},
                 {"pid", factory},
                 {"element", area["id"]},
                 {"dy", dy},
                 {"frontWatchMs", 0}});
  };
  if (!rows.empty()) {
    // Each round starts at the top of the list, the row below the bottom edge.
    measure(
        "scroll_to", rounds, [&](int) { return semantic(factory, rows.back(), "scroll_to"); },
        [&] {
          scrollBy(3);
          scrollBy(3);
        });
  }
  // Even rounds scroll by -3 and odd ones by 3, so the list moves back and forth and does not run
  // out of room.
  measure("scrollElement", rounds, [&](int i) { return scrollBy(i % 2 ? 3 : -3); });
  Json outline = find(page3, [](const Json& r) { return r["role"] == "AXOutline"; });
  // The two names alternate so that successive rounds ask for different rows.
  measure("select (tree row)", rounds, [&](int i) {
    return semantic(factory, outline, "select", {{"value", i % 2 ? "Charlemagne" : "Pepin the Short"}});
  });

  // Waits up to about a minute for the editor's menus to answer. An error reply has no "items",
  // and looking that up gives a null that counts as empty, so it also leads to another try.
  for (int i = 0;
       i < 120 && call({{"cmd", "menuForKeys"}, {"pid", editor}, {"keys", {"ctrl", "s"}}})["items"].empty();
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("mousepad\n");
  measure("menuForKeys ctrl+s", rounds, [&](int) {
    return call({{"cmd", "menuForKeys"}, {"pid", editor}, {"keys", {"ctrl", "s"}}});
  });
  // A key combination expected to match no entry, which shows the cost of a search that ends
  // without a hit. The printed outcome tells whether that held.
  measure("menuForKeys (no item)", rounds, [&](int) {
    return call({{"cmd", "menuForKeys"}, {"pid", editor}, {"keys", {"ctrl", "shift", "k"}}});
  });
  // The negative id addresses the whole process group made by setsid in launch. SIGKILL cannot be
  // caught, so neither program can hold up the end with a question.
  kill(-factory, SIGKILL);
  kill(-editor, SIGKILL);
  return 0;
}
