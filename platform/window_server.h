#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/status.h"

namespace tamsel::platform {

/// One entry of the window list. Every field may be missing.
struct WindowInfo {
  std::optional<int64_t> number;
  std::optional<std::string> title;
  std::optional<Pid> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<int64_t> layer;
  std::optional<double> alpha;
  std::optional<Rect> bounds;
  std::optional<bool> onScreen;
};

struct ShareableWindow {
  uint32_t windowId = 0;
  Rect frame;
};

struct ShareableContent {
  bool ok = false;
  std::string error;  ///< localized description when !ok
  std::vector<ShareableWindow> windows;
};

/// Pixels of a captured window, 8-bit RGBA, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct CaptureResult {
  bool ok = false;
  std::string error;  ///< localized description when !ok
  Image image;
};

/// Windows as the window server sees them, and their pictures.
class WindowServer {
 public:
  virtual ~WindowServer() = default;
  /// All windows, on screen or not, front to back; none when no list.
  virtual std::optional<std::vector<WindowInfo>> windowList(bool excludeDesktopElements) = 0;
  /// Windows that can be captured. May be called from a worker thread.
  virtual ShareableContent shareableContent() = 0;
  /// Pixels per point for a capture of this window.
  virtual double pointPixelScale(uint32_t windowId) = 0;
  /// One picture of one window at the given pixel size. May be called from
  /// a worker thread; must report back (ok or error) within a few seconds.
  virtual CaptureResult captureWindow(uint32_t windowId, int widthPx, int heightPx, bool showsCursor) = 0;
  virtual bool preflightCaptureAccess() = 0;
  virtual bool requestCaptureAccess() = 0;
};

}  // namespace tamsel::platform
