// The clock service: monotonic uptime, wall time, and run-loop passes that drain the X queue.
#include "platform/linux/x11/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace tamsel::linuxdesk {
namespace {

double seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

class X11Clock : public platform::Clock {
 public:
  explicit X11Clock(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {}

  double uptime() override { return seconds(CLOCK_MONOTONIC); }
  double wallTime() override { return seconds(CLOCK_REALTIME); }

  void runLoop(double s) override {
    drain();
    sleep(s);
  }

  // The workspace reads the front from the server on each call: nothing to wait for.
  void refreshPass(double) override { drain(); }

  void sleep(double s) override {
    if (!(s > 0)) return;
    s = std::fmin(s, 86400.0);
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - std::floor(s)) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

 private:
  void drain() {
    auto lock = x_->lock();
    x_->drainEvents();
  }

  std::shared_ptr<X11Connection> x_;
};

}  // namespace

std::unique_ptr<platform::Clock> makeX11Clock(std::shared_ptr<X11Connection> x) {
  return std::make_unique<X11Clock>(std::move(x));
}

}  // namespace tamsel::linuxdesk
