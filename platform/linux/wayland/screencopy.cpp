// Pictures of a part of the screen through the wlroots screen-copy protocol.
#include "platform/linux/wayland/screencopy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/linux/wayland/wlr_protocols.h"

namespace tamsel::linuxdesk {
namespace {

// Copies part of one output into shared memory and converts it to RGBA. captureScreenArea asks for
// a frame, waits until the compositor announces the buffer it needs, creates that buffer, requests
// the copy and waits again until it is ready or has failed. The listener callbacks only record
// what arrived in a Copy on the caller's stack, and the waits test those fields. This limit is
// given to each of the two waits, not to the capture as a whole.
constexpr int kCaptureTimeoutMs = 3000;

struct Copy {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool haveBuffer = false, ready = false, failed = false;
  uint32_t flags = 0;
};

void onBuffer(void* d, wl_proxy*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
  auto* c = static_cast<Copy*>(d);
  if (!c) return;
  c->format = format, c->width = w, c->height = h, c->stride = stride, c->haveBuffer = true;
}
void onFlags(void* d, wl_proxy*, uint32_t flags) {
  if (d) static_cast<Copy*>(d)->flags = flags;
}
void onReady(void* d, wl_proxy*, uint32_t, uint32_t, uint32_t) {
  if (d) static_cast<Copy*>(d)->ready = true;
}
void onFailed(void* d, wl_proxy*) {
  if (d) static_cast<Copy*>(d)->failed = true;
}
// libwayland picks the handler by event number, so the order here must match the protocol's:
// buffer, flags, ready, failed.
const wlr::screencopy_frame::Listener kFrameListener = {onBuffer, onFlags, onReady, onFailed};

platform::CaptureResult failure(const char* why) {
  platform::CaptureResult r;
  r.error = why;
  return r;
}

// Shared memory handed to the compositor, unmapped and closed when done.
struct ShmBuffer {
  int fd = -1;
  void* data = MAP_FAILED;
  size_t size = 0;
  wl_buffer* buffer = nullptr;
  // Also runs when a capture stops half-way: each member starts at a value meaning "not made", and
  // only what exists is released.
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data != MAP_FAILED) munmap(data, size);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

platform::CaptureResult captureScreenArea(WaylandClient& client, const platform::Rect& area, bool showsCursor) {
  if (!client.ready()) return failure("The Wayland compositor cannot be reached.");
  if (!client.screencopy() || !client.shm()) return failure("The compositor offers no screen copy.");
  const WaylandClient::Output* on = nullptr;
  for (const auto& o : client.outputs()) {
    const auto& a = o.area;
    // Picks the output holding the area's top-left corner. Right and bottom edges are exclusive,
    // so a corner on the seam between two outputs belongs to one.
    if (area.origin.x >= a.minX() && area.origin.x < a.maxX() && area.origin.y >= a.minY() && area.origin.y < a.maxY()) {
      on = &o;
      break;
    }
  }
  if (!on) return failure("The window is on no output.");
  // Output-local, cut to the output: parts beyond it are not drawn anywhere.
  const int x = static_cast<int>(std::floor(area.origin.x - on->area.origin.x));
  const int y = static_cast<int>(std::floor(area.origin.y - on->area.origin.y));
  // An area 800.2 wide starting at 3300 on an output that ends at 3840 becomes min(801, 540) =
  // 540. Less than one whole pixel left truncates to 0 and is refused below.
  const int w = static_cast<int>(std::min(std::ceil(area.size.width), on->area.maxX() - area.origin.x));
  const int h = static_cast<int>(std::min(std::ceil(area.size.height), on->area.maxY() - area.origin.y));
  if (w <= 0 || h <= 0) return failure("The window has no area on screen.");

  Copy copy;
  auto* frame = wl_proxy_marshal_flags(client.screencopy(), wlr::screencopy_manager::captureOutputRegion,
                                       &wlr::screencopyFrame, 1, 0, nullptr, showsCursor ? 1 : 0, on->output, x,
                                       y, w, h);
  wl_proxy_add_listener(frame, reinterpret_cast<void (**)(void)>(const_cast<wlr::screencopy_frame::Listener*>(&kFrameListener)),
                        &copy);
  ShmBuffer shm;
  // Every exit after the frame exists must go through here. It runs before the locals are
  // destroyed, so the frame is given up before the buffer it was to fill.
  auto finish = [&](platform::CaptureResult r) {
    // A late event must not reach `copy` once this returns.
    wl_proxy_set_user_data(frame, nullptr);
    wl_proxy_marshal_flags(frame, wlr::screencopy_frame::destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_flush(client.display());
    return r;
  };
  // The wait also ends on a failure, hence the second look at copy.failed.
  if (!client.dispatchUntil([&] { return copy.haveBuffer || copy.failed; }, kCaptureTimeoutMs) || copy.failed) {
    return finish(failure("The compositor did not copy the screen."));
  }
  if (copy.format != WL_SHM_FORMAT_XRGB8888 && copy.format != WL_SHM_FORMAT_ARGB8888) {
    return finish(failure("The compositor copies the screen in a pixel format the helper does not read."));
  }
  // Uses the announced stride, which may be larger than width times 4, and widens before
  // multiplying so that the product cannot wrap at 32 bits. A stride of 3204 and 600 rows need
  // 1,922,400 bytes.
  shm.size = static_cast<size_t>(copy.stride) * copy.height;
  shm.fd = memfd_create("tamsel-capture", MFD_CLOEXEC);
  if (shm.fd < 0 || ftruncate(shm.fd, static_cast<off_t>(shm.size)) != 0) return finish(failure("No shared memory."));
  shm.data = mmap(nullptr, shm.size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0);
  if (shm.data == MAP_FAILED) return finish(failure("No shared memory."));
  wl_shm_pool* pool = wl_shm_create_pool(client.shm(), shm.fd, static_cast<int32_t>(shm.size));
  shm.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(copy.width), static_cast<int32_t>(copy.height),
                                         static_cast<int32_t>(copy.stride), copy.format);
  // The pool can go at once: a buffer made from it keeps the memory in use on the compositor's
  // side.
  wl_shm_pool_destroy(pool);
  wl_proxy_marshal_flags(frame, wlr::screencopy_frame::copy, nullptr, 1, 0, shm.buffer);
  if (!client.dispatchUntil([&] { return copy.ready || copy.failed; }, kCaptureTimeoutMs) || !copy.ready) {
    return finish(failure("The compositor did not copy the screen."));
  }

  platform::CaptureResult r;
  r.ok = true;
  // The size comes from the compositor, not from w and h, which are logical units: on an output
  // scaled by 2, 400 by 300 arrives as 800 by 600.
  r.image.width = static_cast<int>(copy.width);
  r.image.height = static_cast<int>(copy.height);
  r.image.rgba.resize(static_cast<size_t>(copy.width) * copy.height * 4);
  const bool flip = copy.flags & wlr::screencopy_frame::kYInvert;
  const bool alpha = copy.format == WL_SHM_FORMAT_ARGB8888;
  for (uint32_t row = 0; row < copy.height; ++row) {
    // Little-endian XRGB words: B, G, R, X bytes.
    const auto* src = static_cast<const uint8_t*>(shm.data) + static_cast<size_t>(flip ? copy.height - 1 - row : row) * copy.stride;
    uint8_t* dst = r.image.rgba.data() + static_cast<size_t>(row) * copy.width * 4;
    for (uint32_t col = 0; col < copy.width; ++col, src += 4, dst += 4) {
      // The fourth byte of XRGB has no defined content, so those pixels are made opaque; ARGB
      // keeps its own alpha.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = alpha ? src[3] : 255;
    }
  }
  return finish(std::move(r));
}

}  // namespace tamsel::linuxdesk
