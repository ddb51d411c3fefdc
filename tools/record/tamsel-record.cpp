// tamsel-record: writes what one running application shows (its tree, its
// windows, their frames) as a scene file the simulated desktop answers
// from; with --watch, what changes meanwhile goes into the scene's timeline.
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "tools/record/atspi_events.h"
#include "tools/record/tree_diff.h"
#include "tools/record/tree_record.h"

namespace {

using tamsel::platform::Pid;

constexpr const char* USAGE =
    "usage: tamsel-record (--pid PID | --name NAME) [--watch SECONDS] [--out FILE]\n";
/// After an event, how long the tree must stay quiet before it is read again.
constexpr double kQuietSeconds = 0.15;
/// The longest a burst of events may delay that reading.
constexpr double kMostDelaySeconds = 1.0;
/// Without events, how often the tree is read to find changes.
constexpr double kPollSeconds = 0.5;

// Set by Ctrl-C or a termination request: the watch ends and what was seen
// so far is still written.
volatile std::sig_atomic_t stopRequested = 0;
// The handler does nothing but set the flag, since little else is allowed while a signal
// interrupts the program; the loop in watch() does the actual ending.
void requestStop(int) { stopRequested = 1; }
/// How often the watch looks at that flag.
constexpr double kStopCheckSeconds = 0.2;

// After a successful parse() exactly one of `pid` and `name` is set. Zero `watchSeconds` means a
// single reading, and an empty `out` means standard output.
struct Options {
  std::optional<Pid> pid;
  std::string name;
  double watchSeconds = 0;
  std::string out;
};

// An option that comes last without its value fails its `hasValue` test and ends in the final
// branch, like an unknown argument.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    try {
      if (a == "--pid" && hasValue) {
        size_t used = 0;
        std::string v = argv[++i];
        long pid = std::stol(v, &used);
        // stol stops at the first character it cannot use: "12x" gives 12 with `used` 2 of 3, so
        // it is refused.
        if (used != v.size() || pid <= 0) return std::nullopt;
        o.pid = static_cast<Pid>(pid);
      } else if (a == "--name" && hasValue) {
        o.name = argv[++i];
      } else if (a == "--watch" && hasValue) {
        o.watchSeconds = std::stod(argv[++i]);
        // Written as a negation so that NaN, for which every comparison is false, is refused too.
        if (!(o.watchSeconds >= 0)) return std::nullopt;
      } else if (a == "--out" && hasValue) {
        o.out = argv[++i];
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // The two sides are equal when both selectors were given or neither was; an empty name counts as
  // not given.
  if (o.pid.has_value() == !o.name.empty()) return std::nullopt;
  return o;
}

// The running application of that name (or executable file name).
std::optional<Pid> pidByName(const std::string& name) {
  for (const auto& app : tamsel::platform::workspace().runningApplications()) {
    if (app.name && strcasecmp(app.name->c_str(), name.c_str()) == 0) return app.pid;
    if (app.executablePath) {
      std::string exe = *app.executablePath;
      // For "/usr/bin/gedit" the last slash is at 8, so the name starts at 9. Without a slash,
      // npos + 1 wraps to 0 and the whole string stays.
      exe = exe.substr(exe.find_last_of('/') + 1);
      if (exe == name) return app.pid;
    }
  }
  return std::nullopt;
}

// The steady clock does not jump when the system time is set; only differences between two calls
// mean anything.
double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool running(Pid pid) {
  auto app = tamsel::platform::workspace().application(pid);
  return app && !app->terminated;
}

// Reads the tree again whenever the application says it changed (or, when
// its events cannot be heard, at a steady pace) and keeps the differences.
void watch(Pid pid, double forSeconds, tamsel::record::NodeNamer& namer, tamsel::record::TreeRecord previous,
           tamsel::sim::Scene& scene) {
  auto events = tamsel::record::AtspiEvents::listen(pid);
  if (!events)
    std::cerr << "tamsel-record: no accessibility events; reading every " << kPollSeconds << " s\n";
  const double start = seconds();
  while (!stopRequested) {
    // Measured from the fixed start on each pass, so slow readings do not lengthen the watch.
    double left = start + forSeconds - seconds();
    if (left <= 0) break;
    if (events) {
      // Waiting in short slices brings the loop back to the stop flag and the deadline even when
      // the application stays silent.
      if (!events->waitForChange(std::min(left, kStopCheckSeconds))) continue;
      const double first = seconds();
      // Each further event starts a new quiet wait, so a burst is read once, after it settles.
      // Under constant events the loop ends at the first check past 1 s, at the latest about 1.15
      // s after `first`.
      while (seconds() - first < kMostDelaySeconds && events->waitForChange(kQuietSeconds)) {
      }
    } else {
      // The wait is at most 0.5 s, that is 500000000 ns, so the seconds field can stay 0 and the
      // nanoseconds remain below the limit of one billion.
      struct timespec ts {
        0, static_cast<long>(std::min(left, kPollSeconds) * 1e9)
      };
      nanosleep(&ts, nullptr);
      if (stopRequested) break;
    }
    // Taken before the reading, which may itself be slow, and rounded to milliseconds: 1.23456
    // becomes 1.235.
    const double at = std::round((seconds() - start) * 1000) / 1000;
    if (!running(pid)) {
      scene.timeline.push_back({at, {tamsel::sim::quit(pid)}});
      break;
    }
    // The same namer as for the first reading, so that the effects refer to nodes by the names the
    // scene already uses.
    tamsel::record::TreeRecord current = tamsel::record::readTree(pid, namer);
    auto effects = tamsel::record::diffTrees(previous, current);
    if (!effects.empty()) scene.timeline.push_back({at, std::move(effects)});
    // The next difference is taken against this reading, so timeline entries build on each other
    // in order.
    previous = std::move(current);
  }
}

}  // namespace

constexpr const char* HELP =
    "usage: tamsel-record (--pid PID | --name NAME) [--watch SECONDS] [--out FILE]\n"
    "\n"
    "Reads a running application's accessible tree and writes it as a scene file for the\n"
    "simulated desktop (tamsel-cu-sim); with --watch, also what changes meanwhile.\n"
    "\n"
    "  --pid PID        the application's process id\n"
    "  --name NAME      or its name (the application's or its program's, any case)\n"
    "  --watch SECONDS  keep recording changes this long (Ctrl-C ends it early)\n"
    "  --out FILE       write the scene there (default: standard output)\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 written; 1 no such application, no tree or the file cannot be\n"
    "written; 2 usage error.\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << HELP;
      return 0;
    }
    if (a == "--version") {
      std::cout << "tamsel-record " << TAMSEL_VERSION << "\n";
      return 0;
    }
    // Skipping values lets `--name --help` look for an application called "--help" instead of
    // printing the help.
    if (a == "--pid" || a == "--name" || a == "--watch" || a == "--out") ++i;  // their values
  }
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << USAGE;
    return 2;
  }
  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    std::cerr << "tamsel-record: " << error << "\n";
    return 1;
  }
  // Must come before pidByName(), running() and readTree(), which all go through the installed
  // platform.
  tamsel::platform::install(std::move(platform));
  Pid pid = options->pid.value_or(0);
  if (!options->pid) {
    auto found = pidByName(options->name);
    if (!found) {
      std::cerr << "tamsel-record: no running application is called " << options->name << "\n";
      return 1;
    }
    pid = *found;
  }
  // Also catches an application found by name that has ended since.
  if (!running(pid)) {
    std::cerr << "tamsel-record: no running application has pid " << pid << "\n";
    return 1;
  }
  const double started = seconds();
  tamsel::record::NodeNamer namer;
  tamsel::record::TreeRecord tree = tamsel::record::readTree(pid, namer);
  // The first node is the application element itself, so one node means that nothing was found
  // beneath it.
  if (tree.nodes.size() <= 1) {
    std::cerr << "tamsel-record: the application with pid " << pid << " shows no accessible tree\n";
    return 1;
  }
  tamsel::sim::Scene scene = tamsel::record::sceneOf(tree);
  const double readSeconds = seconds() - started;
  // Copied now because the tree is moved into watch() below; the closing summary therefore
  // describes the first reading.
  const size_t nodeCount = tree.nodes.size();
  const bool truncated = tree.truncated;
  // Installed only after the first reading; until then Ctrl-C simply ends the program with nothing
  // written.
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  if (options->watchSeconds > 0) watch(pid, options->watchSeconds, namer, std::move(tree), scene);
  if (options->out.empty()) {
    std::cout << tamsel::sim::sceneJson(scene);
    // Flushing first makes a failed write, such as on a full disk, show in the stream state before
    // the exit status is chosen.
    std::cout.flush();
    if (!std::cout) return 1;
  } else if (!tamsel::sim::saveSceneFile(scene, options->out, &error)) {
    std::cerr << "tamsel-record: " << error << "\n";
    return 1;
  }
  // Goes to standard error so that standard output holds nothing but the scene.
  std::fprintf(stderr, "tamsel-record: %zu nodes of pid %d read in %.2f s%s\n", nodeCount, pid, readSeconds,
               truncated ? " (stopped at the node or time limit)" : "");
  return 0;
}
