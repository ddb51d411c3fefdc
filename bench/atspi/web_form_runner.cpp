// Times the web form task (tests/desktop/pages/order.html filled by element
// commands alone, then submitted by press) in a running browser, and prints
// one JSON line per command with its time and the calls it put on the bus,
// then one line for the whole task:
//   atspi_web_form_runner NAME     (NAME: part of the browser's path, as "apps" lists it)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/platform.h"

namespace {

using tamsel::Json;

// Finds a running process whose path contains NAME, waits until its page offers the submit button,
// then puts a fixed series of requests through tamsel::dispatch and prints what each one cost.
// Task holds what the requests share: the pid, the latest observation's id, its table of elements
// and the running totals. observe() has to succeed before on() can find anything, since on() takes
// the element id from that table and sends it with the observation id it belongs to. main polls
// without printing, zeroes the totals and only then starts the clock.
struct Task {
  long long pid = 0;
  int64_t observation = -1;
  std::map<std::pair<std::string, std::string>, Json> ids;  ///< (role, label) -> element id
  int requests = 0;
  long long calls = 0;

  // Runs the request in this process and measures it from outside: elapsed time, and growth of the
  // bus's sent counter. A tamsel::Failure becomes a reply with ok false, so a failed command is
  // still counted and printed; any other exception passes through to the caller.
  Json send(Json request, bool print = true) {
    ++requests;
    request["pid"] = pid;
    // The counter is a running total, so a command is charged the difference: 40 before and 55
    // after gives 15 calls.
    const auto before = tamsel::linuxdesk::busStats().sent;
    const auto start = std::chrono::steady_clock::now();
    Json reply;
    try {
      reply = tamsel::dispatch(request);
      reply["ok"] = true;
    } catch (const tamsel::Failure& f) {
      reply = Json{{"ok", false}, {"error", f.code}, {"message", f.message}};
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long sent = tamsel::linuxdesk::busStats().sent - before;
    calls += sent;
    if (print) {
      Json line{{"cmd", request["cmd"]}, {"seconds", seconds}, {"calls", sent}, {"ok", reply["ok"]}};
      for (const char* key : {"verb", "text"}) {
        if (request.contains(key)) line[key] = request[key];
      }
      for (const char* key : {"method", "how", "delivery", "error"}) {
        if (reply.contains(key)) line[key] = reply[key];
      }
      std::printf("%s\n", line.dump().c_str());
    }
    return reply;
  }
  // Returns true only if the observation holds the submit button. A failed request returns early
  // and leaves the previous id and table in place, still matching each other.
  bool observe(bool print = true) {
    Json r = send({{"cmd", "observe"}}, print);
    if (!r.value("ok", false)) return false;
    observation = r["observationId"].get<int64_t>();
    ids.clear();
    // emplace keeps the first element of a pair: of two static texts without a label, only the one
    // listed first can be looked up.
    for (const auto& e : r["elements"]) ids.emplace(std::pair{e.value("role", ""), e.value("label", "")}, e["id"]);
    return ids.count({"AXButton", "Submit order"}) > 0;
  }
  // A pair missing from the table gets an error reply on the spot. Nothing is sent, so no line is
  // printed and neither total grows.
  Json on(const std::string& role, const std::string& label, Json request) {
    auto it = ids.find({role, label});
    if (it == ids.end()) return Json{{"ok", false}, {"error", "no record of " + role + " " + label}};
    request["element"] = it->second;
    request["observationId"] = observation;
    return send(std::move(request));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: atspi_web_form_runner NAME\n");
    return 2;
  }
  const std::string name = argv[1];
  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tamsel::platform::install(std::move(platform));
  tamsel::resetProcessState();
  // Switched on as a screen reader does: else Firefox is not on the bus.
  tamsel::platform::ax().requestTrust();
  Task task;
  // The browser and its page, waited for (not timed).
  for (int i = 0; i < 120 && !task.pid; ++i) {
    const Json apps = task.send({{"cmd", "apps"}}, false);
    if (std::getenv("TAMSEL_RUNNER_DEBUG")) std::fprintf(stderr, "%s\n", apps.dump().c_str());
    for (const auto& a : apps.value("apps", Json::array())) {
      // The loop runs on after a match, so the last matching application in the list sets the pid.
      if (a.value("path", "").find(name) != std::string::npos) task.pid = a["pid"].get<long long>();
    }
    if (!task.pid) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  bool shown = false;
  // Up to 120 tries with half a second between them: about a minute, plus the time of the requests
  // themselves. Without a pid the loop is skipped.
  for (int i = 0; task.pid && i < 120 && !shown; ++i) {
    shown = task.observe(false);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!shown) {
    std::fprintf(stderr, "no form in %s (pid %lld)\n", name.c_str(), task.pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Drops what the polling added. If every element is found, the summary then reports 11 requests,
  // both observations included.
  task.requests = 0;
  task.calls = 0;
  const auto start = std::chrono::steady_clock::now();
  task.observe();
  task.send({{"cmd", "activate"}});
  task.on("AXTextField", "Name", {{"cmd", "setText"}, {"text", "Ada Lovelace"}});
  task.on("AXTextArea", "Notes", {{"cmd", "setText"}, {"text", "Ring twice"}});
  task.on("AXCheckBox", "Gift wrap", {{"cmd", "semantic"}, {"verb", "check"}});
  task.on("AXRadioButton", "Express", {{"cmd", "semantic"}, {"verb", "check"}});
  task.on("AXComboBox", "Size", {{"cmd", "semantic"}, {"verb", "select"}, {"value", "Large"}});
  task.on("AXLink", "Read the terms", {{"cmd", "press"}});
  // Renews the table and the observation id together, so the press below names the button by the
  // newest observation.
  task.observe();
  task.on("AXButton", "Submit order", {{"cmd", "press"}});
  task.send({{"cmd", "find"}, {"text", "Submit"}});
  // Spans the printing between commands too, so it comes out above the sum of the single times.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", Json{{"task", name}, {"seconds", seconds}, {"requests", task.requests}, {"calls", task.calls}}
                          .dump()
                          .c_str());
  return 0;
}
