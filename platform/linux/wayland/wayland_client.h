// One connection to the Wayland compositor with the globals the helper binds.
#pragma once

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace tamsel::linuxdesk {

/// A client connection (WAYLAND_DISPLAY) with the seat, shared memory,
/// outputs and the wlroots managers it offers. Not thread-safe: each user
/// keeps its own. Waits are bounded: a compositor that stops answering
/// makes calls fail, never hang.
class WaylandClient {
 public:
  struct Output {
    wl_output* output = nullptr;
    platform::Rect area;  ///< in the compositor's space, from its geometry and current mode
  };

  WaylandClient() = default;
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  /// Connected with its globals bound; connects again after a failure.
  bool ready();
  /// Sends what is queued and dispatches events until the compositor has
  /// handled everything sent so far; false on timeout or a broken connection.
  bool roundtrip(int timeoutMs = 1000);
  /// Dispatches events until `done()` or the timeout.
  template <class Done>
  bool dispatchUntil(Done done, int timeoutMs);

  wl_display* display() const { return display_; }
  wl_seat* seat() const { return seat_; }
  wl_shm* shm() const { return shm_; }
  const std::vector<Output>& outputs() const { return outputs_; }
  wl_proxy* screencopy() const { return screencopy_; }
  wl_proxy* keyboardManager() const { return keyboardManager_; }
  wl_proxy* pointerManager() const { return pointerManager_; }

 private:
  static void global(void* self, wl_registry* r, uint32_t name, const char* interface, uint32_t version);
  static void globalRemove(void*, wl_registry*, uint32_t) {}
  bool dispatchOnce(int timeoutMs);
  void disconnect();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::vector<Output> outputs_;
  wl_proxy* screencopy_ = nullptr;
  wl_proxy* keyboardManager_ = nullptr;
  wl_proxy* pointerManager_ = nullptr;
};

template <class Done>
bool WaylandClient::dispatchUntil(Done done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A wait that ends without events is no failure; a broken connection is.
    if (!dispatchOnce(static_cast<int>(std::min<int64_t>(left.count(), 50))) &&
        (!display_ || wl_display_get_error(display_))) {
      return done();
    }
  }
  return true;
}

}  // namespace tamsel::linuxdesk
