// Times "observe" of a running application through the real desktop
// backend, the way the helper serves it, and prints one JSON line per run:
//   atspi_observe_runner PID [RUNS|-] [MAX_ELEMENTS] [BUDGET_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/frame/process_state.h"
#include "main/observe/observe.h"
#include "main/observe/observe_options.h"
#include "platform/linux/atspi_bus.h"
#include "platform/platform.h"

namespace {

// One observation, printed as one JSON line.
void observeOnce(int run, int pid, const tamsel::observe::ObserveOptions& options) {
  auto before = tamsel::linuxdesk::busStats();
  auto start = std::chrono::steady_clock::now();
  tamsel::Json reply;
  try {
    reply = tamsel::observe::observe(pid, options);
  } catch (const tamsel::Failure& f) {
    std::printf("%s\n", tamsel::Json{{"run", run}, {"error", f.code}, {"message", f.message}}.dump().c_str());
    return;
  } catch (const std::exception& e) {
    std::printf("%s\n", tamsel::Json{{"run", run}, {"error", "exception"}, {"message", e.what()}}.dump().c_str());
    return;
  } catch (...) {
    std::printf("{\"run\":%d,\"error\":\"exception\"}\n", run);
    return;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t count = reply.contains("elements") ? reply["elements"].size() : 0;
  tamsel::Json line{{"run", run}, {"seconds", seconds}, {"records", count},
                    {"complete", reply.value("complete", false)}};
  auto after = tamsel::linuxdesk::busStats();
  line["calls"] = after.sent - before.sent;
  line["blockingWaits"] = after.blockingWaits - before.blockingWaits;
  line["waitSeconds"] = after.waitSeconds - before.waitSeconds;
  line["messages"] = after.messages - before.messages;
  line["writes"] = after.writes - before.writes;
  line["reads"] = after.reads - before.reads;
  line["polls"] = after.polls - before.polls;
  if (std::getenv("TAMSEL_RUNNER_DUMP")) line["reply"] = reply;
  std::printf("%s\n", line.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: atspi_observe_runner PID [RUNS|-] [MAX_ELEMENTS] [BUDGET_MS]\n");
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  // "-": one observation per line read, so a driver can interleave them
  // with another reader's walks.
  const bool fromInput = argc > 2 && std::string(argv[2]) == "-";
  const int runs = argc > 2 && !fromInput ? std::atoi(argv[2]) : 5;
  std::string error;
  auto platform = tamsel::platform::makePlatform(argc, argv, &error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tamsel::platform::install(std::move(platform));
  tamsel::resetProcessState();
  tamsel::observe::ObserveOptions options;
  options.maxElements = argc > 3 ? std::atoll(argv[3]) : 2000;
  options.budgetMs = argc > 4 ? std::atoll(argv[4]) : 60000;
  if (fromInput) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char line[64];
    for (int i = 0; std::fgets(line, sizeof line, stdin); ++i) observeOnce(i, pid, options);
    return 0;
  }
  for (int i = 0; i < runs; ++i) observeOnce(i, pid, options);
  return 0;
}
