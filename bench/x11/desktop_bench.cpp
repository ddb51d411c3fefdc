// Timings of the X11 services on a real desktop. Run inside the headless
// session, with some windows open:
//   scripts/desktop-session.sh run sh -c 'gtk3-widget-factory & sleep 3; build/dev/bench/x11_desktop_bench'
#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/linux/workspace/x11_workspace.h"
#include "platform/linux/input/x11_input_events.h"
#include "platform/linux/x11/window_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock brackets the whole loop instead of each call, so the result is a mean with no spread:
// 200 rounds taking 500 ms in total print 2.500 ms. rounds is the divisor and must be above zero.
void measure(const char* name, int rounds, const std::function<void()>& f) {
  f();  // warm: connections and atoms
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) f();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
  std::printf("%-32s %9.3f ms\n", name, ms);
}

}  // namespace

int main() {
  using namespace tamsel::linuxdesk;
  auto x = std::make_shared<X11Connection>();
  auto windows = makeX11WindowServer(x);
  auto workspace = makeX11Workspace(x);
  auto input = makeX11Input(x);
  // An empty result ends the run before anything is timed; otherwise the same list supplies the
  // window for the capture timings below.
  auto list = windows->windowList(true);
  if (!list) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::printf("%zu windows listed\n", list->size());
  measure("windowList", 200, [&] { windows->windowList(true); });
  measure("runningApplications", 200, [&] { workspace->runningApplications(); });
  measure("frontmostApplication", 500, [&] { workspace->frontmostApplication(); });
  measure("shareableContent", 200, [&] { windows->shareableContent(); });
  measure("pointerLocation", 500, [&] { input->pointerLocation(); });
  measure("secondsSinceLastInput", 500, [&] { input->secondsSinceLastInput(); });
  for (const auto& w : *list) {
    // Bounds and number are optional and are dereferenced just below, so a window lacking either
    // is passed over.
    if (w.layer != 0 || !w.bounds || !w.number) continue;
    auto id = static_cast<uint32_t>(*w.number);
    int width = static_cast<int>(w.bounds->width()), height = static_cast<int>(w.bounds->height());
    std::printf("capture of %dx%d:\n", width, height);
    measure("  captureWindow", 20, [&] { windows->captureWindow(id, width, height, false); });
    // Integer halves: a window 801 wide is requested at 400.
    measure("  captureWindow at half size", 20,
            [&] { windows->captureWindow(id, width / 2, height / 2, false); });
    // Only the first window that fits is captured; if none fits, no capture lines appear and the
    // exit status is still 0.
    break;
  }
  return 0;
}
