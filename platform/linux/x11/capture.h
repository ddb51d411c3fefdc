// Capturing a window's pixels as RGBA, from its off-screen copy where the server keeps one.
#pragma once

#include <string>

#include "platform/linux/x11/connection.h"
#include "platform/window_server.h"

namespace tamsel::linuxdesk {

class SharedPixels;

/// How pixels came from the server: through shared memory, or in the
/// replies on the socket (slower; works with every server).
enum class PixelTransfer { SharedMemory, Socket };

/// Pixels of one rectangle (root coordinates) of a top-level window, as
/// 8-bit RGBA. Reads the window's own off-screen copy when the server keeps
/// one (compositing), otherwise what the screen shows there; parts outside
/// the screen come out transparent black. Call with the connection's lock.
/// Pixels come through `shared` when given and the server allows it, else
/// over the socket; `used` (optional) tells which way the last read went.
platform::CaptureResult captureRegion(X11Connection& x, XWindow frame, const platform::Rect& bounds,
                                      SharedPixels* shared = nullptr, PixelTransfer* used = nullptr);

/// Keeps every top-level window's contents in an off-screen copy from now
/// on (automatic composite redirection), so covered windows can be read.
/// True when the server can; call once per opened display.
bool keepWindowContents(XDisplay* d);

/// Nearest-neighbour resize; the same image when the size already fits.
platform::Image resizeImage(platform::Image image, int width, int height);

}  // namespace tamsel::linuxdesk
