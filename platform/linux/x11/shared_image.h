// Memory shared with the X server (MIT-SHM) that captured pixels are read into.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/linux/x11/connection.h"

struct _XImage;

namespace tamsel::linuxdesk {

/// Memory shared with the X server (MIT-SHM) that captured pixels are read
/// into, so they do not travel through the socket. One segment is kept
/// between reads on a connection (fresh pages on both sides would cost more
/// than the copy it saves) and grows to the largest read. The segment is
/// marked for removal as soon as both sides hold it: it disappears once
/// they let go, even when either dies first. Must not outlive the
/// connection it reads from; call with that connection's lock.
class SharedPixels {
 public:
  SharedPixels();
  /// Lets go of the segment on both sides.
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  /// The drawable's rectangle at (x, y), which must lie inside it, as a
  /// ZPixmap image of `depth`, valid until the next call. Null when the
  /// display is not on this machine, has no MIT-SHM, refuses the segment or
  /// the read fails: read over the socket then.
  _XImage* read(X11Connection& x, unsigned long drawable, int depth, int px, int py, int width, int height);
  /// Lets go of the segment now, on both sides; the next read makes another.
  /// The connection must still exist.
  void release();
  /// Bytes of the segment held (0 when none).
  size_t heldBytes() const;

 private:
  struct Segment;
  bool attach(XDisplay* d, size_t bytes);

  std::unique_ptr<Segment> segment_;
  X11Connection* connection_ = nullptr;  // the one reads go through
  int generation_ = -1;                  // ... while it stays this connection
  bool refused_ = false;                 // which cannot share memory
};

}  // namespace tamsel::linuxdesk
