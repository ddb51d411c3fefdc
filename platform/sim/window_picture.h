#pragma once

// Pictures of simulated windows, for capture.

#include "platform/sim/desktop.h"
#include "platform/sim/text_render.h"
#include "platform/window_server.h"

namespace tamsel::sim {

/// A picture of a window's layout: the window and each element with a frame
/// as a filled rectangle with a dark border, shaded by role (text fields
/// lighter, buttons darker), scaled to the requested pixel size. With
/// `text`, each element also shows its title and value (secure values as
/// dots), check boxes their mark and the focused text field its caret.
platform::Image drawWindow(const Desktop& d, NodeId window, int widthPx, int heightPx,
                           const TextRenderer* text = nullptr);

/// A plain picture for a window that has no accessibility element.
platform::Image drawPlain(int widthPx, int heightPx);

/// The fill shade of an element of this role (0 black .. 255 white).
uint8_t shadeFor(const std::string& role);

}  // namespace tamsel::sim
