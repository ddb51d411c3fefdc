#include "main/apps/window_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>

#include "main/apps/png_encoder.h"
#include "main/ax/primitives.h"
#include "main/frame/failure.h"
#include "platform/platform.h"

namespace tamsel::apps {
namespace {

// Owned jointly by the request thread and the task, so a task that finishes
// after the request gave up still writes into live memory.
struct CaptureJob {
  std::binary_semaphore done{0};
  std::atomic<bool> abandoned{false};
  Json result;
  std::optional<Failure> failure;
};

std::optional<platform::ShareableWindow> findWindow(const platform::ShareableContent& content,
                                                    int64_t windowId) {
  if (windowId < 0 || windowId > static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
  auto wanted = static_cast<uint32_t>(windowId);
  for (const platform::ShareableWindow& w : content.windows) {
    if (w.windowId == wanted) return w;
  }
  return std::nullopt;
}

int pixels(double points, double scale) {
  double px = points * scale;
  if (!std::isfinite(px)) return 0;
  return static_cast<int>(std::clamp(px, 0.0, static_cast<double>(INT_MAX)));
}

// None on success, else the system's reason.
std::optional<std::string> writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string reason = n < 0 ? std::strerror(errno) : "nothing was written";
      ::close(fd);
      return reason;
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::string writeFailureMessage(const std::string& path, const std::string& reason) {
  return "could not write the capture to \"" + path + "\": " + reason;
}

void runCapture(platform::WindowServer& server, int64_t windowId, const std::string& path, CaptureJob& job) {
  platform::ShareableContent content = server.shareableContent();
  if (!content.ok) {
    job.failure = fail("CAPTURE_FAILED", content.error);
    return;
  }
  std::optional<platform::ShareableWindow> window = findWindow(content, windowId);
  if (!window) {
    job.failure = fail("WINDOW_NOT_FOUND");
    return;
  }
  double scale = server.pointPixelScale(window->windowId);
  int width = pixels(window->frame.size.width, scale);
  int height = pixels(window->frame.size.height, scale);
  platform::CaptureResult shot = server.captureWindow(window->windowId, width, height, /*showsCursor=*/false);
  if (!shot.ok) {
    job.failure = fail("CAPTURE_FAILED", shot.error);
    return;
  }
  std::vector<uint8_t> png = encodePng(shot.image);
  if (png.empty()) {
    job.failure = fail("ENCODE_FAILED");
    return;
  }
  // The helper already answered; a file appearing now would surprise the agent.
  if (job.abandoned.load()) return;
  if (std::optional<std::string> reason = writeFile(path, png)) {
    job.failure = fail("CAPTURE_FAILED", writeFailureMessage(path, *reason));
    return;
  }
  job.result = Json{{"path", path},
                    {"width", shot.image.width},
                    {"height", shot.image.height},
                    {"scale", scale},
                    {"frame", ax::rectJSON(window->frame)}};
}

}  // namespace

Json capture(int64_t windowId, const std::string& path, std::chrono::milliseconds waitLimit) {
  auto job = std::make_shared<CaptureJob>();
  platform::WindowServer& server = platform::windowServer();
  try {
    std::thread([job, &server, windowId, path] {
      try {
        runCapture(server, windowId, path, *job);
      } catch (...) {
        job->failure = fail("CAPTURE_FAILED", "the window capture failed");
      }
      job->done.release();
    }).detach();
  } catch (const std::system_error&) {
    throw fail("CAPTURE_FAILED", "the window capture could not start");
  }
  if (!job->done.try_acquire_for(waitLimit)) {
    job->abandoned = true;
    throw fail("CAPTURE_FAILED", "the window capture did not finish");
  }
  if (job->failure) throw *job->failure;
  return std::move(job->result);
}

}  // namespace tamsel::apps
