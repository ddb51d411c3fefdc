// Writing in GNOME's own GTK 4 editor by element commands alone, the text
// read back by pyatspi: set by setText, then typed keys and an insertion.
#include <gtest/gtest.h>

#include <cstdlib>

#include "main/frame/dispatch.h"
#include "main/frame/serve_loop.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

class GnomeTextEditorTest : public LinuxPlatformFixture<::testing::Test> {
 protected:
  GnomeTextEditorTest() : LinuxPlatformFixture({.pyatspi = true}) {}

  void SetUp() override {
    LinuxPlatformFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!commandOutput("command -v gnome-text-editor")) GTEST_SKIP() << "gnome-text-editor is not installed";
    // GTK 4 registers with the accessibility registry only once it has drawn.
    setenv("GSK_RENDERER", "cairo", 1);
    app_ = DesktopApp::start("gnome-text-editor", {"--standalone"});
    ASSERT_TRUE(app_);
    ASSERT_NE(app_->waitForWindow(), 0u);
    ASSERT_TRUE(platform::workspace().activate(pid()));
    ASSERT_TRUE(eventually([&] { return platform::workspace().frontmostApplication() == pid(); }, 10));
    ASSERT_TRUE(eventually([&] { return document().has_value(); }, 90)) << "no text area observed";
  }

  platform::Pid pid() const { return app_->pid(); }

  Json send(Json request) {
    request["id"] = ++id_;
    request["pid"] = pid();
    return answer(request, handle);
  }

  std::optional<Json> document() {
    observation_ = send({{"cmd", "observe"}, {"maxElements", 2000}});
    for (const auto& r : observation_.value("elements", Json::array()))
      if (r.value("role", "") == "AXTextArea") return r;
    return std::nullopt;
  }

  /// The document's text as pyatspi reads it (the first shown editable text).
  std::string shownText() {
    auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                             std::to_string(pid()) + " texts 2>/dev/null");
    Json texts = out ? Json::parse(*out, nullptr, false) : Json();
    return texts.is_array() && !texts.empty() && texts[0].is_string() ? texts[0].get<std::string>() : "";
  }

  std::unique_ptr<DesktopApp> app_;
  Json observation_;
  int id_ = 0;
};

TEST_F(GnomeTextEditorTest, TextSetTypedAndInsertedByElementCommandsIsReadBack) {
  auto doc = document();
  ASSERT_TRUE(doc);
  const std::string value = "written by setText \u00fc";
  Json set = send({{"cmd", "setText"}, {"element", (*doc)["id"]}, {"observationId", observation_["observationId"]},
                   {"text", value}});
  ASSERT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(set["delivery"], "delivered_verified") << set.dump();
  EXPECT_TRUE(eventually([&] { return shownText() == value; }, 10)) << shownText();

  // The editor holds the focus in its document: typed keys land at its caret.
  Json typed = send({{"cmd", "type"}, {"text", " typed \u00e9"}, {"insert", false}});
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(eventually([&] { return shownText().find(" typed \u00e9") != std::string::npos; }, 10)) << shownText();

  const std::string inserted = " inserted \U0001F600 whole";
  Json put = send({{"cmd", "type"}, {"text", inserted}, {"insert", true}});
  ASSERT_EQ(put["ok"], true) << put.dump();
  EXPECT_TRUE(eventually([&] { return shownText().find(inserted) != std::string::npos; }, 10)) << shownText();
}

}  // namespace
}  // namespace tamsel::desktoptest
