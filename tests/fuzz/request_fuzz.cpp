// libFuzzer target: arbitrary request lines through the frame and the command
// table, against a simulated desktop, several lines per input so that
// sequences (observe, then act on what it saw) are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

const tamsel::sim::Scene& scene() {
  static const tamsel::sim::Scene s = [] {
    std::string error;
    auto loaded =
        tamsel::sim::loadSceneFile(std::string(TAMSEL_SOURCE_DIR) + "/tests/scenes/text_editor.json", &error);
    if (!loaded) __builtin_trap();
    return *loaded;
  }();
  return s;
}

void shortenWaits(tamsel::Json& request) {
  for (const char* key : WAIT_KEYS) {
    auto it = request.find(key);
    if (it != request.end() && it->is_number() && !(it->is_number_integer() && *it <= MAX_WAIT_MS))
      *it = MAX_WAIT_MS;
  }
}

void serveLine(std::string_view line) {
  auto parsed = tamsel::parseRequestLine(line);
  if (!parsed) return;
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
  tamsel::platform::ScopedPlatform scope(tamsel::sim::makeSimPlatform(scene()));
  tamsel::resetProcessState();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t n = 0; n < MAX_LINES && !input.empty(); ++n) {
    size_t nl = input.find('\n');
    serveLine(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }
  return 0;
}
