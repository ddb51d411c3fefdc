// Typing speed on a real GTK 3 entry, against the wall time of setting the
// same text. Run inside the headless session:
//   scripts/desktop-session.sh run build/dev/bench/x11_typing_bench [CHARS]
// Starts gtk3-widget-factory (and mousepad as the user's application for the
// background keystroke route) and ends them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "main/frame/dispatch.h"
#include "main/frame/process_state.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"

extern char** environ;

namespace {

using tamsel::Json;
using Clock = std::chrono::steady_clock;

// Returns the process id, or 0 when the program could not be started, which stop then ignores. Its
// output is discarded to keep the report readable.
pid_t spawn(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

void stop(pid_t pid) {
  // Zero or a negative id would make kill address a group of processes instead of one program.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Sends commands to one application in the way the serving loop would, through answer. Each
// request gets the next id, starting at 1, and the session's process id, and both replace values
// the caller may have set.
struct Session {
  pid_t pid;
  int id = 0;
  Json send(Json r) {
    r["id"] = ++id;
    r["pid"] = pid;
    return tamsel::answer(r, tamsel::handle);
  }
};

// Polls for about a minute until a text field that is not marked secure is listed. The observation
// is left with the caller because later requests must name its id together with the element's.
std::optional<Json> firstTextField(Session& s, Json* observation) {
  for (int attempt = 0; attempt < 120; ++attempt) {
    *observation = s.send({{"cmd", "observe"}, {"maxElements", 2000}});
    for (const auto& r : observation->value("elements", Json::array()))
      if (r.value("role", "") == "AXTextField" && !r.contains("secure")) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return std::nullopt;
}

// Declared ahead because timed uses it to see how much text has arrived.
long long focusedLength(pid_t pid);

// Wall time until the command answered and its text had arrived: the
// application may still be working through queued keys after the answer.
double timed(const std::function<Json()>& f, Json* reply, pid_t pid, size_t chars) {
  auto start = Clock::now();
  *reply = f();
  auto lastGrowth = Clock::now();
  long long seen = focusedLength(pid);
  // Ends when the full length is there or nothing has been added for three seconds, so lost
  // characters cannot keep it waiting forever. An unreadable length is -1 and counts as not yet
  // arrived.
  while (seen < static_cast<long long>(chars) && Clock::now() - lastGrowth < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long long now = focusedLength(pid);
    if (now > seen) seen = now, lastGrowth = Clock::now();
  }
  // Measures up to the last growth seen, so the idle wait is not charged. If growth stops 1.2 s
  // after the start, the loop runs on to about 4.2 s but the result is 1.2 s. Growth after the
  // answer is noticed only at steps of about 100 ms.
  return std::chrono::duration<double>(lastGrowth - start).count();
}

// Characters in the target's field, read back through the accessibility
// API: the field focused at the first read (the target may lose the focus later).
long long focusedLength(pid_t pid) {
  using namespace tamsel::platform;
  // Kept across calls, so all later reads look at the same field even when another one has the
  // focus. A failed first read leaves it unset, and the next call tries again.
  static std::optional<Element> field;
  if (!field) {
    Value focused;
    if (ax().copyAttribute(ax().applicationElement(pid), "AXFocusedUIElement", &focused) !=
            AXStatus::Success ||
        !focused.asElement())
      return -1;
    field = *focused.asElement();
  }
  Value count;
  if (ax().copyAttribute(*field, "AXNumberOfCharacters", &count) != AXStatus::Success) return -1;
  return count.integer().value_or(-1);
}

void report(const char* name, size_t chars, double seconds, double setTextSeconds, const Json& reply,
            long long arrived) {
  // The rate counts the characters that arrived, not those asked for: 9,000 of 10,000 in 3 s is
  // 3,000 per second. The factor compares with the setText time, so setText itself shows 1.0.
  std::printf("%-34s %8.3f s  %9.0f chars/s  %7.1fx setText  %lld of %zu chars arrived  %s\n", name, seconds,
              static_cast<double>(arrived) / seconds, seconds / setTextSeconds, arrived, chars,
              reply.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t chars = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  std::string error;
  auto made = tamsel::platform::makePlatform(0, nullptr, &error);
  if (!made) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tamsel::platform::ScopedPlatform installed(std::move(made));
  tamsel::platform::ax().requestTrust();
  tamsel::resetProcessState();
  pid_t target = spawn("gtk3-widget-factory");
  Session s{target};
  Json observation;
  auto field = firstTextField(s, &observation);
  if (!field) {
    std::fprintf(stderr, "no text field in gtk3-widget-factory\n");
    stop(target);
    return 1;
  }
  // The target must be in front for the first keystroke run. The pause gives the window manager
  // time to act on the request.
  tamsel::platform::workspace().activate(target);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Printable ASCII and some Latin-1, as an agent's text would be.
  std::string text;
  // The alphabet holds exactly 50 characters, which the modulus below relies on. Changing its
  // length means changing that number too.
  const char* alphabet = "abcdefghij klmnopqrstuvwxyz ABCDEFG 0123456789 .,;";
  while (text.size() < chars) text += alphabet[text.size() % 50];
  text.resize(chars);
  // Addresses the field by its id from the first observation, so the command does not depend on
  // where the focus is.
  auto onField = [&](const char* cmd, Json extra) {
    extra["cmd"] = cmd;
    extra["element"] = (*field)["id"];
    extra["observationId"] = observation["observationId"];
    return s.send(extra);
  };
  // Emptying the field between runs is essential: with the old text still there, timed would find
  // the full length on its first read and stop at once.
  auto clear = [&] { onField("setText", {{"text", ""}}); };

  Json reply;
  // Runs first because its time is the divisor for all the other reports.
  const double setText = timed([&] { return onField("setText", {{"text", text}}); }, &reply, target, chars);
  report("setText", chars, setText, setText, reply, focusedLength(target));

  clear();
  const double inserted = timed(
      [&] {
        return s.send({{"cmd", "type"}, {"text", text}, {"insert", true}});
      },
      &reply, target, chars);
  report("type, insertion at the caret", chars, inserted, setText, reply, focusedLength(target));

  clear();
  // The typing request below names no element, so the field is pressed beforehand to have the
  // focus ready. This press is not timed.
  onField("press", {});
  const double keysFront = timed(
      [&] {
        return s.send({{"cmd", "type"}, {"text", text}, {"insert", false}});
      },
      &reply, target, chars);
  report("type, keystrokes (focus, XTest)", chars, keysFront, setText, reply, focusedLength(target));

  // Another application now comes to the front, so the same typing request meets a target in the
  // background. The pauses let it start and become active before timing begins.
  pid_t user = spawn("mousepad");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  tamsel::platform::workspace().activate(user);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  clear();
  const double keysBack = timed(
      [&] {
        return s.send({{"cmd", "type"}, {"text", text}, {"insert", false}});
      },
      &reply, target, chars);
  report("type, keystrokes (its window)", chars, keysBack, setText, reply, focusedLength(target));
  stop(user);
  // The target is stopped last because each report reads the field's length from it.
  stop(target);
  return 0;
}
