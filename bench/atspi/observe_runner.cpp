// Times "observe" of a running application through the real desktop
// backend, the way the helper serves it, and prints one JSON line per run:
//   atspi_observe_runner PID [RUNS|-] [MAX_ELEMENTS] [BUDGET_MS] [READ_TIMEOUT_MS]
// Run 0 is the first observation this process makes of the application (its
// connections already open), every later run a repeated one of a window that
// may not have changed: the two are timed apart. "-" observes once per line
// read, so a driver can interleave observations with another reader's walks.
// Per run: "visited" (elements the walk read), "messages" (calls put on the
// wire), "cpuSeconds" (this process's own user and system time, every
// thread), "callKinds" (the calls sent, by interface and method) and
// whatever other counters the backend keeps. With TAMSEL_RUNNER_SAMPLES set
// to a file, a few calls of each kind are written there (a JSON line each:
// its kind, whether it went to the application's own socket, its bytes in
// hex), for atspi_floor to time each kind on its own. TAMSEL_RUNNER_GAP_MS
// pauses that long before each later run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <vector>
#include <string>

#include "bench/atspi/visit_counter.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/call.h"
#include "platform/platform.h"

namespace {

using tamsel::Json;

// The bus's counters between two moments.
void addCounters(Json& line, const tamsel::linuxdesk::BusStats& before, const tamsel::linuxdesk::BusStats& after) {
  line["calls"] = after.sent - before.sent;
  line["messages"] = after.messages - before.messages;
  line["blockingWaits"] = after.blockingWaits - before.blockingWaits;
  line["waitSeconds"] = after.waitSeconds - before.waitSeconds;
  line["timeouts"] = after.timeouts - before.timeouts;
  line["writes"] = after.writes - before.writes;
  line["reads"] = after.reads - before.reads;
  line["polls"] = after.polls - before.polls;
}

// The calls sent, by kind, and the first call of each kind.
struct CallKinds {
  struct Sample {
    bool ownSocket = false;
    std::string bytes;
  };
  static constexpr size_t kSamples = 12;
  std::map<std::string, long long> counts;
  std::map<std::string, std::vector<Sample>> samples;
  std::minstd_rand random{1};

  // A dozen calls of each kind, drawn evenly from all the calls of that
  // kind sent (reservoir sampling): objects of one kind may cost a toolkit
  // very different times (a widget with a window of its own, a label).
  void seen(tamsel::linuxdesk::Call& call, bool ownSocket) {
    std::string kind = std::string(call.iface() ? call.iface() : "") + "." + (call.method() ? call.method() : "");
    const long long n = ++counts[kind];
    auto& kept = samples[kind];
    size_t slot = kept.size();
    if (kept.size() >= kSamples) {
      slot = static_cast<size_t>(random() % static_cast<unsigned long long>(n));
      if (slot >= kSamples) return;
    }
    Sample s{ownSocket, {}};
    if (!call.marshalTo(s.bytes, 1)) return;
    if (slot == kept.size()) {
      kept.push_back(std::move(s));
    } else {
      kept[slot] = std::move(s);
    }
  }

  void write(const char* path) const {
    std::ofstream out(path);
    static const char* kHex = "0123456789abcdef";
    for (const auto& [kind, kept] : samples) {
      for (const Sample& s : kept) {
        std::string hex;
        for (unsigned char ch : s.bytes) {
          hex += kHex[ch >> 4];
          hex += kHex[ch & 15];
        }
        out << Json{{"kind", kind}, {"socket", s.ownSocket}, {"hex", hex}}.dump() << "\n";
      }
    }
  }
};

// User and system time of the whole process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One observation, printed as one JSON line.
void observeOnce(int run, int pid, const tamsel::observe::ObserveOptions& options,
                 const tamsel::bench::VisitCounter& visits, const CallKinds& kinds) {
  const auto before = tamsel::linuxdesk::busStats();
  const auto kindsBefore = kinds.counts;
  const long long visitedBefore = visits.visited();
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Json reply;
  Json failure;
  try {
    reply = tamsel::observe::observe(pid, options);
  } catch (const tamsel::Failure& f) {
    failure = Json{{"error", f.code}, {"message", f.message}};
  } catch (const std::exception& e) {
    failure = Json{{"error", "exception"}, {"message", e.what()}};
  } catch (...) {
    failure = Json{{"error", "exception"}};
  }
  if (!failure.is_null()) {
    // What went on the wire before it failed tells a time-out from a refusal.
    failure["run"] = run;
    addCounters(failure, before, tamsel::linuxdesk::busStats());
    std::printf("%s\n", failure.dump().c_str());
    return;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const auto after = tamsel::linuxdesk::busStats();
  const size_t count = reply.contains("elements") ? reply["elements"].size() : 0;
  Json line{{"run", run},
            {"seconds", seconds},
            {"records", count},
            {"visited", visits.visited() - visitedBefore},
            {"complete", reply.value("complete", false)},
            {"cpuSeconds", cpu}};
  Json byKind = Json::object();
  for (const auto& [kind, n] : kinds.counts) {
    auto was = kindsBefore.find(kind);
    const long long sent = n - (was == kindsBefore.end() ? 0 : was->second);
    if (sent) byKind[kind] = sent;
  }
  line["callKinds"] = byKind;
  addCounters(line, before, after);
  if (std::getenv("TAMSEL_RUNNER_DUMP")) line["reply"] = reply;
  std::printf("%s\n", line.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: atspi_observe_runner PID [RUNS|-] [MAX_ELEMENTS] [BUDGET_MS] [READ_TIMEOUT_MS]\n");
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  const bool fromInput = argc > 2 && std::string(argv[2]) == "-";
  const int runs = argc > 2 && !fromInput ? std::atoi(argv[2]) : 5;
  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto counter = std::make_unique<tamsel::bench::VisitCounter>(std::move(platform->accessibility));
  const tamsel::bench::VisitCounter& visits = *counter;
  platform->accessibility = std::move(counter);
  tamsel::platform::install(std::move(platform));
  tamsel::resetProcessState();
  CallKinds kinds;
  tamsel::linuxdesk::busStats().onSend = [&kinds](tamsel::linuxdesk::Call& call, bool ownSocket) {
    kinds.seen(call, ownSocket);
  };
  // The helper keeps its connections open: their set-up is no part of a
  // first observation.
  tamsel::platform::ax().isProcessTrusted();
  tamsel::platform::ax().applicationElement(pid);
  tamsel::observe::ObserveOptions options;
  options.maxElements = argc > 3 ? std::atoll(argv[3]) : 2000;
  options.budgetMs = argc > 4 ? std::atoll(argv[4]) : 60000;
  if (argc > 5) options.readTimeoutMs = std::atoll(argv[5]);
  if (fromInput) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char line[64];
    for (int i = 0; std::fgets(line, sizeof line, stdin); ++i) observeOnce(i, pid, options, visits, kinds);
    if (const char* path = std::getenv("TAMSEL_RUNNER_SAMPLES")) kinds.write(path);
    return 0;
  }
  // TAMSEL_RUNNER_GAP_MS between runs makes each later run a look of its
  // own (the backend takes reads close together for one look).
  const char* gap = std::getenv("TAMSEL_RUNNER_GAP_MS");
  for (int i = 0; i < runs; ++i) {
    if (i > 0 && gap) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(gap)));
    observeOnce(i, pid, options, visits, kinds);
  }
  if (const char* path = std::getenv("TAMSEL_RUNNER_SAMPLES")) kinds.write(path);
  return 0;
}
