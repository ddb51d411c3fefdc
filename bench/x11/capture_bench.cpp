// Window capture on a real window, in its parts and whole. Run inside the
// headless session:
//   scripts/desktop-session.sh run build/dev/bench/x11_capture_bench [ROUNDS] [PROGRAM]
// Starts PROGRAM (gtk3-widget-factory: a 1366x741 window) and ends it.
// Prints medians of the grab through shared memory and over the socket,
// the PNG encoding, and the whole "capture" command with its file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/apps/png_encoder.h"
#include "main/apps/window_capture.h"
#include "main/frame/process_state.h"
#include "platform/linux/x11/capture.h"
#include "platform/linux/x11/shared_image.h"
#include "platform/linux/x11/ewmh.h"
#include "platform/platform.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

// Starts a program, waits for its window and times the stages of capturing it, from a bare X round
// trip up to the whole command that writes a PNG. The direct grabs go through an X11Connection
// made here, with its lock held; the calls through the platform and the capture command run with
// that lock released. Each counted round adds one value to every Series, and these are printed at
// the end. The window is looked up and described once, before the rounds, so it has to keep its
// size and stay open while they run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tamsel::linuxdesk::PixelTransfer;

// Returns 0 if the program could not be started. The const_cast only meets the signature:
// posix_spawnp does not write to the argument strings.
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

// Passes over 0, which kill() would take as this program's whole process group, and waits without
// a limit for the child to end.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The program's first ordinary window, once it is on screen.
std::optional<tamsel::platform::WindowInfo> windowOf(pid_t pid) {
  // 300 tries 100 ms apart: about 30 seconds, plus the time of the listings.
  for (int attempt = 0; attempt < 300; ++attempt) {
    // A missing list counts as an empty one and is asked for again. A match needs both bounds and
    // number, because main dereferences them without a further check.
    auto list = tamsel::platform::windowServer().windowList(true);
    for (const auto& w : list.value_or(std::vector<tamsel::platform::WindowInfo>{}))
      if (w.ownerPid == pid && w.layer == 0 && w.bounds && w.number && w.onScreen) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

double millis(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Series {
  const char* name;
  std::vector<double> ms;
  // Sorts in place, so the first value is the minimum and the last the maximum. Needs at least one
  // value. An even count takes the upper of the middle two: with 50 runs, the 26th smallest.
  void print() {
    std::sort(ms.begin(), ms.end());
    std::printf("%-30s median %7.2f ms   min %7.2f   max %7.2f   (%zu runs)\n", name, ms[ms.size() / 2],
                ms.front(), ms.back(), ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // At least one round, since Series::print() reads elements of its list: "0" or a word that is no
  // number gives 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const char* program = argc > 2 ? argv[2] : "gtk3-widget-factory";
  std::string error;
  auto made = tamsel::platform::makePlatform(0, nullptr, &error);
  if (!made) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tamsel::platform::ScopedPlatform installed(std::move(made));
  tamsel::resetProcessState();
  pid_t target = spawn(program);
  auto window = windowOf(target);
  if (!window) {
    std::fprintf(stderr, "no window of %s\n", program);
    stop(target);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let it finish drawing

  using namespace tamsel::linuxdesk;
  X11Connection x;
  auto lock = x.lock();
  keepWindowContents(x.display());
  auto atoms = EwmhAtoms::intern(x.display());
  // The frame and bounds read here serve every direct grab below.
  auto described = describeWindow(x.display(), atoms, static_cast<XWindow>(*window->number));
  if (!described) {
    std::fprintf(stderr, "the window is gone\n");
    stop(target);
    return 1;
  }
  std::printf("%s: window %lld, %.0fx%.0f\n", program, static_cast<long long>(*window->number),
              described->bounds.width(), described->bounds.height());

  // The pid keeps runs side by side from sharing a file. Each round writes to this same path.
  std::string path = "/tmp/tamsel-capture-bench-" + std::to_string(getpid()) + ".png";
  Series trip{"X round trip", {}}, listing{"shareable windows", {}}, shared{"grab (shared memory)", {}},
      socket{"grab (socket)", {}}, platformGrab{"captureWindow (platform)", {}}, encode{"encode", {}},
      whole{"capture command (with file)", {}};
  auto& server = tamsel::platform::windowServer();
  auto id = static_cast<uint32_t>(*window->number);
  int width = static_cast<int>(window->bounds->width()), height = static_cast<int>(window->bounds->height());
  tamsel::platform::Image image;
  size_t pngBytes = 0;
  PixelTransfer used = PixelTransfer::SharedMemory;
  // Declared outside the loop, so all rounds hand the same object to the shared memory grab.
  SharedPixels pixels;
  for (int i = -1; i < rounds; ++i) {  // the first round warms up
    double s =
        millis([&] { image = captureRegion(x, described->frame, described->bounds, &pixels, &used).image; });
    // Leaves out the pixels and used arguments, which makes this the socket row. Its result is
    // dropped: the encoding below works on the image from the first grab.
    double k = millis([&] { captureRegion(x, described->frame, described->bounds); });
    double e = millis([&] { pngBytes = tamsel::apps::encodePng(image).size(); });
    // XSync returns once the server has handled all requests sent so far, so with nothing else to
    // do it measures one bare round trip.
    double r = millis([&] { XSync(x.display(), 0); });
    // Released for the three calls that go through the platform and taken again for the next
    // round's direct grabs.
    lock.unlock();
    double l = millis([&] { server.shareableContent(); });
    double p = millis([&] { server.captureWindow(id, width, height, false); });
    double c = millis([&] { tamsel::apps::capture(*window->number, path); });
    lock.lock();
    // Has to stay below lock.lock(), so that the round after the warm-up also begins with the lock
    // held. With 50 rounds the body runs 51 times and 50 are kept.
    if (i < 0) continue;
    trip.ms.push_back(r), listing.ms.push_back(l), shared.ms.push_back(s), socket.ms.push_back(k);
    platformGrab.ms.push_back(p), encode.ms.push_back(e), whole.ms.push_back(c);
  }
  // used holds what the last round's first grab reported.
  if (used != PixelTransfer::SharedMemory)
    std::printf("(the server refused shared memory: both grabs used the socket)\n");
  double load[3] = {};
  // getloadavg returns how many averages it filled in, or -1; load[0] is the one over the last
  // minute.
  if (getloadavg(load, 3) > 0)
    std::printf("load average %.1f over %u cores\n", load[0], std::thread::hardware_concurrency());
  for (Series* series : {&trip, &listing, &shared, &socket, &platformGrab, &encode, &whole}) series->print();
  struct stat st {};
  // The file is the last round's. If it is not there, st stays zeroed and the size on disk prints
  // as 0.
  stat(path.c_str(), &st);
  std::printf("PNG %dx%d: %zu bytes encoded, %lld bytes on disk\n", image.width, image.height, pngBytes,
              static_cast<long long>(st.st_size));
  unlink(path.c_str());
  stop(target);
  return 0;
}
