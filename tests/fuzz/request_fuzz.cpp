// libFuzzer target: arbitrary request lines through the frame and the command
// table, against every shipped scene in turn, several lines per input so
// that sequences (observe, then act on what it saw) are reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/process_state.h"
#include "main/frame/reply_writer.h"
#include "main/frame/request_fields.h"
#include "main/frame/request_line.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr size_t MAX_LINES = 8;
// Waits run in virtual time, but each pass still costs work: keep them short
// so that thousands of inputs run each second.
constexpr long long MAX_WAIT_MS = 300;
const char* const WAIT_KEYS[] = {"budgetMs",      "intervalMs", "timeoutMs", "frontWatchMs",
                                 "readTimeoutMs", "settleMs",   "pollMs"};

// Every shipped scene, loaded once, in path order.
const std::vector<tamsel::sim::Scene>& scenes() {
  static const std::vector<tamsel::sim::Scene> all = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes"))
      if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<tamsel::sim::Scene> loaded;
    for (const auto& f : files) {
      std::string error;
      auto scene = tamsel::sim::loadSceneFile(f.string(), &error);
      if (!scene) __builtin_trap();  // a shipped scene that does not load is a fault too
      loaded.push_back(std::move(*scene));
    }
    if (loaded.empty()) __builtin_trap();
    return loaded;
  }();
  return all;
}

// The scene of one input: chosen by the input's own bytes, so a crash
// reproduces from the input alone.
const tamsel::sim::Scene& sceneFor(std::string_view input) {
  uint32_t h = 2166136261u;
  for (unsigned char c : input) h = (h ^ c) * 16777619u;
  return scenes()[h % scenes().size()];
}

// A pid the scene does not know usually becomes one of its applications, so
// that inputs written for one scene reach the others.
void aimPid(tamsel::Json& request, const tamsel::sim::Scene& scene) {
  auto it = request.find("pid");
  if (it == request.end() || !it->is_number_integer() || scene.apps.empty()) return;
  const long long pid = it->get<long long>();
  for (const auto& app : scene.apps)
    if (app.pid == pid) return;
  if (pid % 7 == 0) return;
  const auto index = static_cast<size_t>(pid < 0 ? -(pid + 1) : pid) % scene.apps.size();
  *it = scene.apps[index].pid;
}

void shortenWaits(tamsel::Json& request) {
  for (const char* key : WAIT_KEYS) {
    auto it = request.find(key);
    if (it != request.end() && it->is_number() && !(it->is_number_integer() && *it <= MAX_WAIT_MS))
      *it = MAX_WAIT_MS;
  }
}

void serveLine(std::string_view line, const tamsel::sim::Scene& scene) {
  auto parsed = tamsel::parseRequestLine(line);
  if (!parsed) return;
  aimPid(parsed->request, scene);
  // A capture writes wherever its path says; the fuzzer must not.
  if (tamsel::stringField(parsed->request, "cmd") == "capture") return;
  shortenWaits(parsed->request);
  std::string out = tamsel::encodeReply(tamsel::answer(parsed->request, tamsel::handle), parsed->idText);
  // One reply, one line, whatever came in.
  if (out.empty() || out.find('\n') != out.size() - 1) __builtin_trap();
  // Read back as the helper reads a line: an "id" is echoed as written, and
  // a number past the double range is valid JSON the plain parser refuses.
  if (out != tamsel::ENCODE_FAILED_LINE && !tamsel::parseRequestLine(std::string_view(out).substr(0, out.size() - 1)))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const tamsel::sim::Scene& scene = sceneFor(input);
  tamsel::platform::ScopedPlatform scope(tamsel::sim::makeSimPlatform(scene));
  tamsel::resetProcessState();
  for (size_t n = 0; n < MAX_LINES && !input.empty(); ++n) {
    size_t nl = input.find('\n');
    serveLine(input.substr(0, nl), scene);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }
  return 0;
}
