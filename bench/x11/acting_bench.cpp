// Acting on gtk3-widget-factory in the background, behind the user's
// application, side by side with pyatspi doing the same in one run (medians
// over ROUNDS): press and setText with the front watch and without, typing
// 1,000 characters by insertion in front and by keys behind, and how often
// the user lost the front. Run inside the headless session:
//   scripts/desktop-session.sh run build/dev/bench/x11_acting_bench [ROUNDS]
// Starts gtk3-widget-factory and mousepad (the user's application) and ends them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/process_state.h"
#include "main/frame/serve_loop.h"
#include "platform/linux/dbus/bus_stats.h"
#include "platform/platform.h"

// Starts two applications and a Python helper, sends press, setText and type commands through
// tamsel::answer and comparable commands to the helper, and prints a Markdown table of medians.
// Session carries our requests; Pyatspi trades one line for one answer over a pair of pipes. The
// lambdas ours and theirs wrap the two, file each result under its row name and hand the front
// back if the user's application lost it. The setup has to come first, because the rounds reuse
// the element ids and the observation id found there.
extern char** environ;

namespace {

using tamsel::Json;
using Clock = std::chrono::steady_clock;

// Starts a program looked up in PATH, with its stderr discarded. If both in and out are given, its
// stdin and stdout become pipes and the caller gets the other ends; otherwise stdout is discarded
// too. Returns 0 if the start fails, a value stop() ignores.
pid_t spawn(std::vector<std::string> words, int* in = nullptr, int* out = nullptr) {
  std::vector<char*> argv;
  // argv only borrows these pointers. words is this function's own copy and outlives the
  // posix_spawnp call, which also needs the closing null.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in && out && pipe(toChild) == 0 && pipe(fromChild) == 0) {
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the parent's ends: holding the write end of its own stdin, it would
    // never see end of file there.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (in && out && toChild[0] >= 0) {
    // The parent gives up the child's ends. If it kept fromChild[1], a read after the helper's
    // exit would block instead of reporting end of file.
    close(toChild[0]);
    close(fromChild[1]);
    *in = toChild[1];
    *out = fromChild[0];
  }
  return rc == 0 ? pid : 0;
}

// Ignores 0, since kill(0, ...) would signal this program's whole process group. waitpid reaps the
// child and has no time limit, so this returns only once the child has ended.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

/// The pyatspi side: one command a line, one answer (milliseconds) a line.
struct Pyatspi {
  pid_t pid = 0;
  int in = -1, out = -1;
  // The command must be a single line, and the call blocks until an answer line or the end of the
  // pipe. "12.5" gives 12.5; an answer that does not start with a number, or an empty one, gives
  // nullopt.
  std::optional<double> run(const std::string& command) {
    std::string line = command + "\n";
    if (write(in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    std::string answer;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') answer += c;
    char* end = nullptr;
    double ms = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str()) return std::nullopt;
    return ms;
  }
};

// Gives each request the next id and the target's pid. The request goes to tamsel::answer as a
// Json value, so the timings include building the reply but not parsing a request line.
struct Session {
  pid_t pid;
  int id = 0;
  Json send(Json r) {
    r["id"] = ++id;
    r["pid"] = pid;
    return tamsel::answer(r, tamsel::handle);
  }
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// {4, 1, 3, 2} gives 2.5. An empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Checks once more after the deadline, so a condition that came true during the last pause still
// counts. A slow check is not cut short and can overrun the limit.
bool waitFor(const std::function<bool()>& check, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

}  // namespace

int main(int argc, char** argv) {
  // The default is odd, so a series with one value per round has a true middle value and needs no
  // averaging.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  std::string error;
  auto made = tamsel::platform::makePlatform(0, nullptr, &error);
  if (!made) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tamsel::platform::ScopedPlatform installed(std::move(made));
  tamsel::platform::ax().requestTrust();
  tamsel::resetProcessState();
  auto& ws = tamsel::platform::workspace();

  pid_t target = spawn({"gtk3-widget-factory"});
  pid_t user = spawn({"mousepad"});
  Session s{target};
  Json observation;
  std::optional<Json> box, field;
  waitFor(
      [&] {
        observation = s.send({{"cmd", "observe"}, {"maxElements", 2000}});
        // Both are cleared on each try, so the two elements come from the same observation, the
        // one whose id is sent with them later.
        box.reset(), field.reset();
        for (const auto& r : observation.value("elements", Json::array())) {
          // The label is required because the helper is told which box to press by its label.
          if (!box && r.value("role", "") == "AXCheckBox" && r.contains("label")) box = r;
          if (!field && r.value("role", "") == "AXTextField" && !r.contains("secure")) field = r;
        }
        return box && field;
      },
      60);
  Pyatspi py;
  py.pid = spawn({"/usr/bin/python3", TAMSEL_SOURCE_DIR "/bench/x11/pyatspi_acting.py", std::to_string(target)},
                 &py.in, &py.out);
  if (!box || !field || !py.pid || !waitFor([&] { return ws.application(user).has_value(); }, 30)) {
    std::fprintf(stderr, "gtk3-widget-factory, mousepad or pyatspi did not come up\n");
    // Any of these may be 0 here, which stop() skips.
    stop(py.pid), stop(user), stop(target);
    return 1;
  }
  auto userInFront = [&] { return ws.frontmostApplication() == user; };
  // Waits up to five seconds for the change to show, then goes on either way.
  auto giveUserTheFront = [&] {
    ws.activate(user);
    waitFor(userInFront, 5);
  };
  const std::string boxName = (*box)["label"].get<std::string>();
  std::string thousand;
  // Exactly 50 characters, matching the modulus below, so the text is this string 20 times over.
  // Change the two together: a shorter string would be read past its end.
  const char* alphabet = "abcdefghij klmnopqrstuvwxyz ABCDEFG 0123456789 .,;";
  while (thousand.size() < 1000) thousand += alphabet[thousand.size() % 50];
  auto onField = [&](const char* cmd, Json extra) {
    extra["cmd"] = cmd;
    extra["element"] = (*field)["id"];
    extra["observationId"] = observation["observationId"];
    return s.send(extra);
  };
  // The target's focus in its entry, for typing, then the user's front back.
  py.run("focus");
  giveUserTheFront();

  // calls stays empty for the helper's rows, whose bus traffic is not counted here.
  struct Row {
    std::vector<double> ms, calls;
    int frontTaken = 0, userLostFront = 0, failed = 0;
  };
  std::map<std::string, Row> rows;
  std::vector<std::string> order;
  // Time and bus calls are both taken before userInFront() runs, so the check and any return of
  // the front cost the row nothing. A failed command still adds its time and calls.
  auto ours = [&](const std::string& name, const std::function<Json()>& act) {
    if (!rows.count(name)) order.push_back(name);
    Row& row = rows[name];
    const long long sentBefore = tamsel::linuxdesk::busStats().sent;
    auto start = Clock::now();
    Json reply = act();
    row.ms.push_back(msSince(start));
    row.calls.push_back(static_cast<double>(tamsel::linuxdesk::busStats().sent - sentBefore));
    if (reply.value("frontTaken", false)) ++row.frontTaken;
    if (reply.value("ok", false) != true) ++row.failed;
    if (!userInFront()) ++row.userLostFront, giveUserTheFront();
  };
  // Records the milliseconds the helper reports, so the trip through the pipes is not measured
  // here. Unlike in ours, a failure adds no time and leaves the median to the successful runs.
  auto theirs = [&](const std::string& name, const std::string& command) {
    if (!rows.count(name)) order.push_back(name);
    if (auto ms = py.run(command)) rows[name].ms.push_back(*ms);
    else ++rows[name].failed;
    if (!userInFront()) ++rows[name].userLostFront, giveUserTheFront();
  };
  // dump() quotes and escapes the text, which keeps the command on one line as the helper's
  // protocol needs.
  const std::string thousandJson = Json(thousand).dump();
  const std::string other(thousand.rbegin(), thousand.rend());
  for (int round = 0; round < rounds; ++round) {
    // The application done with the last round's keys, and the events they
    // raised read (the first call after typing reads a thousand of them), so
    // that no command pays for the last round.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    onField("press", {{"element", (*box)["id"]}, {"frontWatchMs", 0}});
    ours("press, defaults", [&] { return onField("press", {{"element", (*box)["id"]}}); });
    ours("press, frontWatchMs 0", [&] { return onField("press", {{"element", (*box)["id"]}, {"frontWatchMs", 0}}); });
    theirs("pyatspi doAction + state read", "press " + boxName);
    ours("setText 1,000 chars, defaults", [&] { return onField("setText", {{"text", thousand}}); });
    ours("setText 1,000 chars, frontWatchMs 0",
         [&] { return onField("setText", {{"text", thousand}, {"frontWatchMs", 0}}); });
    theirs("pyatspi setTextContents + read-back", "settext " + thousandJson);
    // The same text again changes nothing, and no event says it did: a
    // text that differs from the field's is read back from the toolkit.
    // After a pause, as an agent's next command comes: the events are synced first.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ours("setText 1,000 other chars, frontWatchMs 0",
         [&] { return onField("setText", {{"text", other}, {"frontWatchMs", 0}}); });
    // The command above left the reversed text in the field, so here the original text is the one
    // that differs.
    theirs("pyatspi setTextContents + read-back, other text", "settext " + thousandJson);
    // Not timed: empties the field so that typing starts from nothing.
    onField("setText", {{"text", ""}, {"frontWatchMs", 0}});
    ours("type 1,000 chars, insertion, activate + restoreFront", [&] {
      // type names no element, unlike the calls through onField, so it relies on the focus set
      // before the rounds.
      return s.send({{"cmd", "type"}, {"text", thousand}, {"activate", true}, {"restoreFront", true}});
    });
    // The run above activated the target, while the next row types behind the user's application.
    giveUserTheFront();
    onField("setText", {{"text", ""}, {"frontWatchMs", 0}});
    ours("type 1,000 chars by keys, behind, frontWatchMs 0", [&] {
      return s.send({{"cmd", "type"}, {"text", thousand}, {"insert", false}, {"frontWatchMs", 0}});
    });
  }
  std::printf(
      "| what | median ms | accessibility calls | frontTaken | user lost the front | failed |\n"
      "|---|---|---|---|---|---|\n");
  for (const std::string& name : order) {
    const Row& r = rows[name];
    // Helper rows get an empty cell. The cast drops a half left by averaging, so 12.5 prints as
    // 12.
    std::string calls = r.calls.empty() ? "" : std::to_string(static_cast<long long>(median(r.calls)));
    std::printf("| %s | %.2f | %s | %d/%zu | %d | %d |\n", name.c_str(), median(r.ms), calls.c_str(),
                r.frontTaken, r.ms.size(), r.userLostFront, r.failed);
  }
  // The name must match the row's exactly: another spelling would create an empty row with median
  // 0, and the line below would not print.
  const double keys = median(rows["type 1,000 chars by keys, behind, frontWatchMs 0"].ms);
  // 1,000 characters over the median in seconds: 2000 ms gives 500 a second.
  if (keys > 0) std::printf("typing by keys: %.0f characters a second\n", 1000.0 / (keys / 1000.0));
  close(py.in);
  stop(py.pid);
  stop(user);
  stop(target);
  return 0;
}
