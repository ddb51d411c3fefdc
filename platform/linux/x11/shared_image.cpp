// Memory shared with the X server (MIT-SHM) that captured pixels are read into.
#include "platform/linux/x11/shared_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

namespace tamsel::linuxdesk {
namespace {

// A segment number means the same memory only to a server on this machine:
// over TCP (a forwarded or remote display) the server could attach another
// process's segment of the same number.
bool onThisMachine(Display* d) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(ConnectionNumber(d), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_UNIX;
}

char* const kUnmapped = reinterpret_cast<char*>(-1);

}  // namespace

struct SharedPixels::Segment {
  XShmSegmentInfo info{0, -1, kUnmapped, False};
  size_t bytes = 0;
  bool attached = false;    // the server holds it too
  XImage* image = nullptr;  // the last read's header over the segment

  void dropImage() {
    if (!image) return;
    image->data = nullptr;  // the segment is not the heap's to free
    XDestroyImage(image);
    image = nullptr;
  }
  // `d` is the live display it is attached on, or null when that is gone
  // (its server let go when the connection closed).
  void release(Display* d) {
    dropImage();
    if (attached && d) {
      X11ErrorTrap trap(d);
      XShmDetach(d, &info);
      trap.failed();  // waits: the server holds nothing once we return
    }
    attached = false;
    if (info.shmaddr != kUnmapped) shmdt(info.shmaddr);
    info.shmaddr = kUnmapped;
  }
};

SharedPixels::SharedPixels() = default;

SharedPixels::~SharedPixels() { release(); }

size_t SharedPixels::heldBytes() const { return segment_ ? segment_->bytes : 0; }

void SharedPixels::release() {
  if (!segment_) return;
  Display* live = nullptr;
  if (connection_ && connection_->generation() == generation_) {
    auto lock = connection_->lock();
    if (!connection_->lost()) live = connection_->display();
  }
  segment_->release(live);
  segment_.reset();
}

bool SharedPixels::attach(Display* d, size_t bytes) {
  int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
  Bool pixmaps = False;
  // Asked by name first: the version query complains on stderr when it is missing.
  if (!onThisMachine(d) || !XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) ||
      !XShmQueryVersion(d, &major, &minor, &pixmaps))
    return false;
  auto s = std::make_unique<Segment>();
  XShmSegmentInfo& info = s->info;
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) return false;
  info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  if (info.shmaddr != kUnmapped) {
    info.readOnly = False;
    X11ErrorTrap trap(d);
    // failed() waits for the server's answer, so both sides hold it after.
    s->attached = XShmAttach(d, &info) && !trap.failed();
  }
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!s->attached) {
    s->release(nullptr);
    return false;
  }
  s->bytes = bytes;
  segment_ = std::move(s);
  return true;
}

_XImage* SharedPixels::read(X11Connection& x, unsigned long drawable, int depth, int px, int py, int width,
                            int height) {
  Display* d = x.display();
  if (!d || width <= 0 || height <= 0) return nullptr;
  if (&x != connection_ || x.generation() != generation_) {
    release();
    connection_ = &x;
    generation_ = x.generation();
    refused_ = false;
  }
  if (refused_) return nullptr;
  if (segment_) segment_->dropImage();
  XImage* image = XShmCreateImage(d, nullptr, static_cast<unsigned>(depth), ZPixmap, nullptr, nullptr,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) return nullptr;
  size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
  XDestroyImage(image);
  if (!segment_ || segment_->bytes < bytes) {
    release();
    // Refused once, refused for the connection's life: asking again would
    // cost round trips on every capture.
    refused_ = !attach(d, bytes);
    if (refused_) return nullptr;
  }
  Segment& s = *segment_;
  s.image = XShmCreateImage(d, nullptr, static_cast<unsigned>(depth), ZPixmap, s.info.shmaddr, &s.info,
                            static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!s.image) return nullptr;
  X11ErrorTrap trap(d);
  // The reply comes once the server has written the pixels.
  if (!XShmGetImage(d, drawable, s.image, px, py, AllPlanes) || trap.failed(false)) {
    s.dropImage();
    return nullptr;
  }
  return s.image;
}

}  // namespace tamsel::linuxdesk
