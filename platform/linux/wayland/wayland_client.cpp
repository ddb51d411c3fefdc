// One connection to the Wayland compositor with the globals the helper binds.
#include "platform/linux/wayland/wayland_client.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/wayland/wlr_protocols.h"

namespace tamsel::linuxdesk {
namespace {

// Keeps one compositor connection and the globals bound on it. ready() connects and asks for the
// registry; global() binds what is announced, and the output listeners fill in each output's area.
// Waiting goes from roundtrip() through dispatchUntil() to dispatchOnce(), which does the socket
// reading. disconnect() resets it all, so proxies taken from the accessors must not be used after
// a reconnect.
void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {
  auto* o = static_cast<WaylandClient::Output*>(data);
  o->area.origin = {static_cast<double>(x), static_cast<double>(y)};
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  // An output may announce several modes; only the current one gives its size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<WaylandClient::Output*>(data);
  o->area.size = {static_cast<double>(w), static_cast<double>(h)};
}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
// Outputs are bound at version 1, which sends only geometry and mode, so the null entries are not
// called.
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

}  // namespace

WaylandClient::~WaylandClient() { disconnect(); }

void WaylandClient::disconnect() {
  // Makes a second call harmless, as when the destructor follows a failed ready().
  if (!display_) return;
  // Proxies go with the connection; the compositor drops their objects.
  for (auto& o : outputs_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.output));
  for (wl_proxy* p : {screencopy_, keyboardManager_, pointerManager_, reinterpret_cast<wl_proxy*>(seat_),
                      reinterpret_cast<wl_proxy*>(shm_), reinterpret_cast<wl_proxy*>(registry_)}) {
    if (p) wl_proxy_destroy(p);
  }
  // Comes after the proxies are destroyed, because destroying a proxy still uses its display.
  wl_display_disconnect(display_);
  display_ = nullptr;
  registry_ = nullptr;
  seat_ = nullptr;
  shm_ = nullptr;
  outputs_.clear();
  screencopy_ = keyboardManager_ = pointerManager_ = nullptr;
}

void WaylandClient::global(void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
  auto* self = static_cast<WaylandClient*>(data);
  auto bind = [&](const wl_interface* i) {
    // Binds version 1 of each global, so no event arrives that a later version added.
    return static_cast<wl_proxy*>(wl_registry_bind(r, name, i, 1));
  };
  // The first seat announced is kept; the null checks here and below ignore further globals of the
  // same kind.
  if (!std::strcmp(interface, wl_seat_interface.name) && !self->seat_) {
    self->seat_ = reinterpret_cast<wl_seat*>(bind(&wl_seat_interface));
  } else if (!std::strcmp(interface, wl_shm_interface.name) && !self->shm_) {
    self->shm_ = reinterpret_cast<wl_shm*>(bind(&wl_shm_interface));
  } else if (!std::strcmp(interface, wl_output_interface.name)) {
    // Outputs are kept in a vector; reserved so that listener data stays put.
    if (self->outputs_.size() == self->outputs_.capacity()) return;
    self->outputs_.push_back({reinterpret_cast<wl_output*>(bind(&wl_output_interface)), {}});
    wl_output_add_listener(self->outputs_.back().output, &kOutputListener, &self->outputs_.back());
  } else if (!std::strcmp(interface, wlr::screencopyManager.name) && !self->screencopy_) {
    self->screencopy_ = bind(&wlr::screencopyManager);
  } else if (!std::strcmp(interface, wlr::virtualKeyboardManager.name) && !self->keyboardManager_) {
    self->keyboardManager_ = bind(&wlr::virtualKeyboardManager);
  } else if (!std::strcmp(interface, wlr::virtualPointerManager.name) && !self->pointerManager_) {
    self->pointerManager_ = bind(&wlr::virtualPointerManager);
  }
}

bool WaylandClient::ready() {
  // A display error is permanent for its connection, so the only way on is to drop it and connect
  // anew.
  if (display_ && wl_display_get_error(display_) == 0) return true;
  disconnect();
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  // Must precede the first roundtrip: with no capacity, global() would turn away each output.
  outputs_.reserve(16);
  registry_ = wl_display_get_registry(display_);
  static const wl_registry_listener listener = {&WaylandClient::global, &WaylandClient::globalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  // The globals, then the outputs' geometry events.
  if (!roundtrip() || !roundtrip()) {
    disconnect();
    return false;
  }
  return true;
}

bool WaylandClient::dispatchOnce(int timeoutMs) {
  if (!display_) return false;
  // Preparing to read fails while events are still queued, so those are dispatched first.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  // EAGAIN means the socket buffer is full; the rest stays queued for a later flush, and reading
  // can go on.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  // A plain timeout returns false too; dispatchUntil() tells it from a broken connection by the
  // display's error. A prepared read must be cancelled if it is not carried out.
  if (::poll(&p, 1, timeoutMs) <= 0) {
    wl_display_cancel_read(display_);
    return false;
  }
  // Reading ends the prepared state even when it fails, so no cancel is needed here.
  if (wl_display_read_events(display_) < 0) return false;
  return wl_display_dispatch_pending(display_) >= 0;
}

bool WaylandClient::roundtrip(int timeoutMs) {
  if (!display_) return false;
  bool done = false;
  // The compositor handles requests in order, so this callback's event shows that everything sent
  // earlier has been handled.
  wl_callback* cb = wl_display_sync(display_);
  // Static because the library keeps the pointer to the listener, not a copy.
  static const wl_callback_listener listener = {[](void* d, wl_callback*, uint32_t) {
    if (d) *static_cast<bool*>(d) = true;
  }};
  wl_callback_add_listener(cb, &listener, &done);
  bool ok = dispatchUntil([&] { return done; }, timeoutMs);
  // On timeout the callback may still fire later: it must not write to `done`.
  if (!ok) wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(cb), nullptr);
  if (ok) wl_callback_destroy(cb);
  return ok;
}

}  // namespace tamsel::linuxdesk
