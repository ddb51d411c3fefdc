/*
 * Captures windows of a simulated desktop to PNG files and checks the reply, the written file and
 * the failures. Each fixture test loads a scene, calls capture with a window number and a path in
 * its own folder, then decodes the file or examines the Failure that was thrown. A capture runs as
 * a task that can outlive the call once the time limit has passed, and captureStillRunning exposes
 * that state. The tests that leave such a task behind therefore end with a capture that succeeds,
 * which shows that the earlier task is over. The last tests cover pictures that cannot be encoded.
 */
#include "main/apps/window_capture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "main/apps/png_encoder.h"
#include "main/frame/failure.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::apps {
namespace {

namespace fs = std::filesystem;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

// The fractional, partly negative origin tells the ways of rounding apart: the nearest whole
// numbers are 11 and -4, while cutting off the fraction would give 10 and -3.
Scene captureScene(double scale = 2) {
  Scene scene;
  scene.app(AppSpec(100, "Editor")
                .window(NodeSpec("AXWindow")
                            .title("Doc")
                            .number(11)
                            .at(10.9, -3.7, 400, 300)
                            .child(NodeSpec("AXButton").at(20, 20, 80, 24))));
  scene.scale = scale;
  return scene;
}

struct Decoded {
  bool ok = false;
  unsigned width = 0;
  unsigned height = 0;
};

// ok becomes true only once the pixels have been read, so a file with a good header and broken
// data does not pass.
Decoded decodePng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  d.width = image.width;
  d.height = image.height;
  return d;
}

// Turns the thrown Failure into a value the tests can inspect. If the capture succeeds, the test
// is marked as failed but goes on, with a default Failure for the caller's remaining checks.
// Exceptions of other types pass through.
Failure captureFailure(int64_t windowId, const std::string& path,
                       std::chrono::milliseconds limit = CAPTURE_WAIT_LIMIT) {
  try {
    capture(windowId, path, limit);
  } catch (const Failure& f) {
    return f;
  }
  ADD_FAILURE() << "capture of " << windowId << " succeeded";
  return Failure{};
}

class WindowCaptureTest : public testing::SimTest {
 protected:
  WindowCaptureTest() {
    // The process id and test name keep tests that run in parallel out of each other's folders.
    // Clearing the folder first matters because several tests count its entries.
    dir_ = fs::path(::testing::TempDir()) /
           ("capture-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~WindowCaptureTest() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(WindowCaptureTest, WritesAPngAtThePixelSizeOfTheScale) {
  load(captureScene(2));
  std::string path = file("doc.png");
  Json reply = capture(11, path);
  // Width and height are in pixels, 400 * 2 by 300 * 2, while the frame stays in unscaled points.
  EXPECT_EQ(reply, (Json{{"path", path},
                         {"width", 800},
                         {"height", 600},
                         {"scale", 2.0},
                         {"frame", {{"x", 11}, {"y", -4}, {"w", 400}, {"h", 300}}}}));
  Decoded png = decodePng(path);
  EXPECT_TRUE(png.ok);
  EXPECT_EQ(png.width, 800u);
  EXPECT_EQ(png.height, 600u);
}

TEST_F(WindowCaptureTest, ReplacesAnExistingFile) {
  load(captureScene(1));
  std::string path = file("old.png");
  // The old file is far larger than the new picture. Writing over its start without cutting off
  // the rest could still decode, but the size check below would fail.
  std::ofstream(path) << std::string(5'000'000, 'x');
  Json reply = capture(11, path);
  EXPECT_EQ(reply["width"], 400);
  Decoded png = decodePng(path);
  EXPECT_TRUE(png.ok);
  EXPECT_EQ(png.width, 400u);
  EXPECT_LT(fs::file_size(path), 5'000'000u);
}

TEST_F(WindowCaptureTest, UnknownWindowNumbersAreNotFound) {
  load(captureScene());
  // The second-largest magnitudes here are deliberate in their low bits: -4294967285 is -2^32 + 11
  // and the last value is 2^32 + 11. Cut down to 32 bits, both would become 11 and match the real
  // window, so the full 64-bit number has to be checked.
  for (int64_t id : {int64_t{0}, int64_t{-1}, int64_t{-4294967285}, int64_t{999}, int64_t{4294967296} + 11}) {
    Failure f = captureFailure(id, file("x.png"));
    EXPECT_EQ(f.code, "WINDOW_NOT_FOUND") << id;
    EXPECT_EQ(f.message, "") << id;
    EXPECT_EQ(f.extra, Json::object()) << id;
  }
  EXPECT_FALSE(fs::exists(file("x.png")));
}

TEST_F(WindowCaptureTest, UnwritablePathsFailAtOnceWithTheSystemsReason) {
  load(captureScene());
  struct Case {
    std::string path;
    std::string message;
  };
  std::string fifo = file("pipe.png");
  // The pipe and the link to it are the two entries counted at the end. The link must be refused
  // as well, so the check has to look at what a link leads to.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), file("link.png").c_str()), 0);
  for (const Case& c :
       {Case{"", "No such file or directory"}, Case{file("no/such/dir/x.png"), "No such file or directory"},
        Case{dir_.string(), "Is a directory"}, Case{fifo, "the path is not a regular file"},
        Case{file("link.png"), "the path is not a regular file"},
        Case{"/dev/null", "the path is not a regular file"},
        Case{"/proc/version/x.png", "Not a directory"}}) {
    SCOPED_TRACE(c.path);
    // A FIFO nobody reads would block the write: the limit shows it is never opened.
    auto start = std::chrono::steady_clock::now();
    // The limit is twice the 30 seconds allowed below, so a capture that failed merely by running
    // out of time would not pass.
    Failure f = captureFailure(11, c.path, std::chrono::milliseconds(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(f.code, "CAPTURE_FAILED");
    EXPECT_EQ(f.message, c.message);
  }
  // A path that is refused must not leave a capture task behind, or the next capture would have to
  // wait for it.
  EXPECT_FALSE(captureStillRunning());
  // Nothing but what the test made is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(WindowCaptureTest, FailedCaptureLeavesTheOldFileAndNoTemporary) {
  Scene broken = captureScene();
  broken.captureError = "the display went away";
  load(broken);
  std::string path = file("keep.png");
  // The path itself is writable here, so the failure comes from the capture. The old content must
  // survive it, and the single entry counted below is this file.
  std::ofstream(path) << "old";
  EXPECT_EQ(captureFailure(11, path).code, "CAPTURE_FAILED");
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WindowCaptureTest, PathIsTakenLiterally) {
  load(captureScene(1));
  // A shell would expand or interpret these characters. The decoder opens the same literal name,
  // so a file written under an expanded name would not be found.
  std::string odd = file("$HOME ~ `x`.png");
  capture(11, odd);
  EXPECT_TRUE(decodePng(odd).ok);
}

// The errors come from two different steps, listing the shareable content and taking the picture.
// Both end in the same code, with the platform's text passed on unchanged.
TEST_F(WindowCaptureTest, PlatformErrorsBecomeCaptureFailed) {
  Scene denied = captureScene();
  denied.shareableError = "screen recording is not allowed";
  load(denied);
  Failure f = captureFailure(11, file("x.png"));
  EXPECT_EQ(f.code, "CAPTURE_FAILED");
  EXPECT_EQ(f.message, "screen recording is not allowed");

  Scene broken = captureScene();
  broken.captureError = "the display went away";
  load(broken);
  f = captureFailure(11, file("x.png"));
  EXPECT_EQ(f.code, "CAPTURE_FAILED");
  EXPECT_EQ(f.message, "the display went away");
  EXPECT_FALSE(fs::exists(file("x.png")));
}

TEST_F(WindowCaptureTest, CaptureThatNeverReportsBackFailsInBoundedTime) {
  Scene hung = captureScene();
  hung.captureHangSeconds = 0.5;
  load(hung);
  auto start = std::chrono::steady_clock::now();
  Failure f = captureFailure(11, file("x.png"), std::chrono::milliseconds(20));
  // The task hangs for 500 ms, so returning within 450 shows that the call gave up at its 20 ms
  // limit and did not wait for the task.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(f.code, "CAPTURE_FAILED");
  EXPECT_EQ(f.message, "the window capture did not finish");
  EXPECT_TRUE(captureStillRunning());
  // The abandoned task finishes on its own later; the next capture waits for
  // it rather than pile up behind it, and no file or temporary is left.
  load(captureScene(1));
  // This call uses the default limit, which has to be long enough to cover the rest of the
  // half-second hang. Loading a new scene does not end the old task.
  EXPECT_EQ(capture(11, file("after.png"))["width"], 400);
  EXPECT_FALSE(captureStillRunning());
  EXPECT_FALSE(fs::exists(file("x.png")));
  // The one entry is after.png: the abandoned task must not write its own file when it finally
  // returns.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WindowCaptureTest, CaptureStuckBehindAnEarlierOneFailsWithoutANewTask) {
  Scene hung = captureScene();
  // A full second keeps the first task running through both 20 ms waits, so the second call meets
  // it. The different message tells callers that their own capture was not started.
  hung.captureHangSeconds = 1.0;
  load(hung);
  EXPECT_EQ(captureFailure(11, file("a.png"), std::chrono::milliseconds(20)).message,
            "the window capture did not finish");
  Failure f = captureFailure(11, file("b.png"), std::chrono::milliseconds(20));
  EXPECT_EQ(f.code, "CAPTURE_FAILED");
  EXPECT_EQ(f.message, "an earlier window capture has not finished");
  load(captureScene());
  EXPECT_EQ(capture(11, file("c.png"))["width"], 800);  // once it is back, all is well
  // Checked after the successful capture, when the hung task has ended and a late write would
  // already be visible.
  EXPECT_FALSE(fs::exists(file("a.png")));
  EXPECT_FALSE(fs::exists(file("b.png")));
}

// A screenshot service that answers with an empty picture.
class EmptyPictures : public platform::WindowServer {
 public:
  explicit EmptyPictures(std::unique_ptr<platform::WindowServer> inner) : inner_(std::move(inner)) {}
  std::optional<std::vector<platform::WindowInfo>> windowList(bool exclude) override {
    return inner_->windowList(exclude);
  }
  platform::ShareableContent shareableContent() override { return inner_->shareableContent(); }
  double pointPixelScale(uint32_t id) override { return inner_->pointPixelScale(id); }
  // Reports success with no error text and a default picture, so the failure can arise only later,
  // when the picture is encoded.
  platform::CaptureResult captureWindow(uint32_t, int, int, bool) override { return {true, "", {}}; }
  bool preflightCaptureAccess() override { return true; }
  bool requestCaptureAccess() override { return true; }

 private:
  std::unique_ptr<platform::WindowServer> inner_;
};

TEST(WindowCaptureEncodeTest, EmptyPictureFailsToEncode) {
  auto p = sim::makeSimPlatform(captureScene());
  p->windowServer = std::make_unique<EmptyPictures>(std::move(p->windowServer));
  platform::ScopedPlatform scope(std::move(p));
  std::string path = (fs::path(::testing::TempDir()) / "empty-capture.png").string();
  // This test has no folder of its own, so a file left by an earlier run must go first or the
  // final check would be meaningless.
  fs::remove(path);
  Failure f = captureFailure(11, path);
  EXPECT_EQ(f.code, "ENCODE_FAILED");
  EXPECT_EQ(f.message, "");
  EXPECT_FALSE(fs::exists(path));
}

// A 2 by 2 image needs 16 bytes and gets 15, and a negative width can match no buffer. An empty
// result is how encodePng reports refusal. The last image has exactly the 2 * 1 * 4 = 8 bytes it
// needs and is accepted.
TEST(PngEncoderTest, RefusesImagesWhosePixelsDoNotMatchTheirSize) {
  EXPECT_TRUE(encodePng(platform::Image{}).empty());
  EXPECT_TRUE(encodePng(platform::Image{2, 2, std::vector<uint8_t>(15)}).empty());
  EXPECT_TRUE(encodePng(platform::Image{-1, 2, {}}).empty());
  std::vector<uint8_t> png = encodePng(platform::Image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}});
  // The signature check reads 8 bytes, so the length has to be established first; png_sig_cmp
  // returns 0 on a match.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png_sig_cmp(png.data(), 0, 8), 0);
}

}  // namespace
}  // namespace tamsel::apps
