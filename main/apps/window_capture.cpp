#include "main/apps/window_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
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
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;
  Json result;
  std::optional<Failure> failure;

  void finish() {
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
    changed.notify_all();
  }
  // Whether the task finished in time; if not, it is abandoned from now on.
  bool waitOrAbandon(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    if (!changed.wait_for(hold, limit, [&] { return done; })) abandoned = true;
    return done;
  }
};

// The latest capture task, so that a task still running keeps later ones
// from piling up behind it and the helper knows not to tear the display down
// under it.
std::mutex lastJobMutex;
std::shared_ptr<CaptureJob> lastJob;

// A temporary file beside the destination: the capture appears whole or not at all.
struct Output {
  std::string path;
  std::string temporary;
  int fd = -1;
};

std::string systemReason(int error) { return std::strerror(error); }

// Refuses at once what could block or never become a regular file.
Output openOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw fail("CAPTURE_FAILED", systemReason(EISDIR));
    if (!S_ISREG(st.st_mode)) throw fail("CAPTURE_FAILED", "the path is not a regular file");
  } else if (errno != ENOENT || path.empty()) {
    throw fail("CAPTURE_FAILED", systemReason(path.empty() ? ENOENT : errno));
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  Output out;
  out.path = path;
  out.temporary = (dir == "." ? std::string() : dir) + "." + base + ".XXXXXX";
  out.fd = ::mkostemp(out.temporary.data(), O_CLOEXEC);
  if (out.fd < 0) throw fail("CAPTURE_FAILED", systemReason(errno));
  ::fchmod(out.fd, 0644);
  return out;
}

void discard(Output& out) {
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
  ::unlink(out.temporary.c_str());
  out.temporary.clear();
}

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

// None on success, else the system's reason. Closes the descriptor.
std::optional<std::string> writeBytes(Output& out, const std::vector<uint8_t>& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(out.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? systemReason(errno) : "nothing was written";
    written += static_cast<size_t>(n);
  }
  int closed = ::close(out.fd);
  out.fd = -1;
  if (closed != 0) return systemReason(errno);
  return std::nullopt;
}

void runCapture(platform::WindowServer& server, int64_t windowId, Output& out, CaptureJob& job) {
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
  if (std::optional<std::string> reason = writeBytes(out, png)) {
    job.failure = fail("CAPTURE_FAILED", *reason);
    return;
  }
  Json reply{{"path", out.path},
             {"width", shot.image.width},
             {"height", shot.image.height},
             {"scale", scale},
             {"frame", ax::rectJSON(window->frame)}};
  // Renamed and answered in one step: either the helper answers with the
  // file in place, or it has given up and no file appears later.
  std::lock_guard<std::mutex> hold(job.mutex);
  if (job.abandoned) return;
  if (::rename(out.temporary.c_str(), out.path.c_str()) != 0) {
    job.failure = fail("CAPTURE_FAILED", systemReason(errno));
    return;
  }
  out.temporary.clear();
  job.result = std::move(reply);
  job.done = true;
  job.changed.notify_all();
}

}  // namespace

bool captureStillRunning() {
  std::lock_guard<std::mutex> hold(lastJobMutex);
  if (!lastJob) return false;
  std::lock_guard<std::mutex> holdJob(lastJob->mutex);
  return !lastJob->done;
}

Json capture(int64_t windowId, const std::string& path, std::chrono::milliseconds waitLimit) {
  std::shared_ptr<CaptureJob> previous;
  {
    std::lock_guard<std::mutex> hold(lastJobMutex);
    previous = lastJob;
  }
  // A task that never came back holds the display; waiting behind it again
  // would only leave one more thread stuck.
  if (previous && !previous->waitOrAbandon(waitLimit))
    throw fail("CAPTURE_FAILED", "an earlier window capture has not finished");
  Output out = openOutput(path);
  auto job = std::make_shared<CaptureJob>();
  platform::WindowServer& server = platform::windowServer();
  try {
    std::thread([job, &server, windowId, out]() mutable {
      try {
        runCapture(server, windowId, out, *job);
      } catch (...) {
        job->failure = fail("CAPTURE_FAILED", "the window capture failed");
      }
      // Whatever was not renamed into place is removed.
      if (!out.temporary.empty()) discard(out);
      job->finish();
    }).detach();
  } catch (const std::system_error&) {
    discard(out);
    throw fail("CAPTURE_FAILED", "the window capture could not start");
  }
  {
    std::lock_guard<std::mutex> hold(lastJobMutex);
    lastJob = job;
  }
  if (!job->waitOrAbandon(waitLimit)) throw fail("CAPTURE_FAILED", "the window capture did not finish");
  if (job->failure) throw *job->failure;
  return std::move(job->result);
}

}  // namespace tamsel::apps
