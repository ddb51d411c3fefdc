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
// pauses that long before each later run. With TAMSEL_RUNNER_WAITS set to a
// file, every wait that found no answer yet is kept by where it was made
// (return addresses as module+offset, for addr2line), with its count and
// time: where the walk waits.
#include <execinfo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <utility>
#include <random>
#include <thread>
#include <vector>
#include <string>
#include <tuple>

#include "bench/atspi/visit_counter.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/dbus/atspi_bus.h"
#include "platform/linux/dbus/call.h"
#include "platform/linux/dbus/monotonic_clock.h"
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
  /// By the interface and method names as the calls hold them: a string
  /// built per call would count against the observation measured.
  std::map<std::pair<const char*, const char*>, long long> sent;
  std::map<std::string, std::vector<Sample>> samples;
  std::minstd_rand random{1};
  /// Samples are kept only for a file to take them: marshalling a dozen
  /// calls of each kind would count against the observation measured.
  bool sampling = false;

  // A dozen calls of each kind, drawn evenly from all the calls of that
  // kind sent (reservoir sampling): objects of one kind may cost a toolkit
  // very different times (a widget with a window of its own, a label).
  void seen(tamsel::linuxdesk::Call& call, bool ownSocket) {
    const long long n = ++sent[{call.iface(), call.method()}];
    if (!sampling) return;
    const std::string kind = kindOf(call.iface(), call.method());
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

  static std::string kindOf(const char* iface, const char* method) {
    return std::string(iface ? iface : "") + "." + (method ? method : "");
  }

  /// The calls sent, by kind.
  std::map<std::string, long long> counts() const {
    std::map<std::string, long long> out;
    for (const auto& [names, n] : sent) out[kindOf(names.first, names.second)] += n;
    return out;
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

// Blocking waits by the stack that made them.
struct WaitSites {
  struct Site {
    long long count = 0;
    double seconds = 0;
  };
  std::map<std::vector<void*>, Site> sites;
  /// Every wait in order: when it began and ended, and its stack.
  std::vector<std::tuple<double, double, const std::vector<void*>*>> order;
  /// Every call queued, in order: when, its kind and path.
  std::vector<std::tuple<double, std::string, std::string>> sent;

  void seen(double began, double ended) {
    void* frames[24];
    const int n = backtrace(frames, 24);
    // The first frames are this hook and the wait itself.
    std::vector<void*> key(frames + std::min(n, 3), frames + n);
    Site& site = sites[key];
    site.count++;
    site.seconds += ended - began;
    order.emplace_back(began, ended, &sites.find(key)->first);
  }

  void write(const char* path) const {
    std::ofstream out(path);
    for (const auto& [key, site] : sites) {
      Json stack = Json::array();
      char** names = backtrace_symbols(const_cast<void* const*>(key.data()), static_cast<int>(key.size()));
      for (size_t i = 0; names && i < key.size(); ++i) stack.push_back(names[i]);
      std::free(names);
      out << Json{{"count", site.count}, {"seconds", site.seconds}, {"stack", stack}}.dump() << "\n";
    }
    for (const auto& [began, ended, key] : order) {
      size_t site = 0;
      for (auto it = sites.begin(); &it->first != key; ++it) ++site;
      out << Json{{"began", began}, {"ended", ended}, {"site", site}}.dump() << "\n";
    }
    for (const auto& [at, kind, path] : sent) out << Json{{"sent", at}, {"kind", kind}, {"path", path}}.dump() << "\n";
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
  const auto kindsBefore = kinds.counts();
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
  for (const auto& [kind, n] : kinds.counts()) {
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

  kinds.sampling = std::getenv("TAMSEL_RUNNER_SAMPLES") != nullptr;
  WaitSites waits;
  const char* waitsPath = std::getenv("TAMSEL_RUNNER_WAITS");
  if (waitsPath) {
    tamsel::linuxdesk::busStats().onBlockingWait = [&waits](double began, double ended) { waits.seen(began, ended); };
  }
  tamsel::linuxdesk::busStats().onSend = [&kinds, &waits, waitsPath](tamsel::linuxdesk::Call& call, bool ownSocket) {
    kinds.seen(call, ownSocket);
    if (waitsPath) {
      std::string bytes, path;
      if (call.marshalTo(bytes, 1)) {
        if (DBusMessage* m = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), nullptr)) {
          path = dbus_message_get_path(m) ? dbus_message_get_path(m) : "";
          dbus_message_unref(m);
        }
      }
      waits.sent.emplace_back(tamsel::linuxdesk::monotonicSeconds(), call.method() ? call.method() : "", path);
    }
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
    if (waitsPath) waits.write(waitsPath);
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
  if (waitsPath) waits.write(waitsPath);
  return 0;
}
