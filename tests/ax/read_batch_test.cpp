#include <gtest/gtest.h>

#include <array>

#include "main/ax/deadline.h"
#include "main/ax/primitives.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/sim_fixture.h"

namespace tamsel::ax {
namespace {

using platform::AXStatus;
using sim::AppSpec;
using sim::NodeSpec;
using sim::Scene;

Scene editorScene() {
  return Scene().app(AppSpec(100, "Editor")
                         .window(NodeSpec("AXWindow")
                                     .named("win")
                                     .title("Report")
                                     .value("draft")
                                     .readError("AXDescription", AXStatus::CannotComplete)));
}

const std::array<std::string, 4> kNames = {"AXRole", "AXTitle", "AXDescription", "AXHelp"};

class ReadBatchTest : public testing::SimTest {
 protected:
  ReadBatchTest() { load(editorScene()); }
};

TEST_F(ReadBatchTest, KeepsOnlyAttributesThatWereRead) {
  // AXDescription answers its own error, AXHelp is not supported.
  std::map<std::string, Value> got = readBatch(element("win"), kNames);
  EXPECT_EQ(got, (std::map<std::string, Value>{{"AXRole", "AXWindow"}, {"AXTitle", "Report"}}));
}

TEST_F(ReadBatchTest, FailingBatchFallsBackToSingleReadsEachSliced) {
  desktop().setBatchFails(100, true);
  std::map<std::string, Value> got;
  size_t before = desktop().timeouts().size();
  withDeadline(1000, 250, [&] { got = readBatch(element("win"), kNames); });
  EXPECT_EQ(got, (std::map<std::string, Value>{{"AXRole", "AXWindow"}, {"AXTitle", "Report"}}));
  // Once for the batch, once before each single read.
  EXPECT_EQ(desktop().timeouts().size() - before, 1 + kNames.size());
}

TEST_F(ReadBatchTest, EmptyNamesGiveAnEmptyMap) { EXPECT_TRUE(readBatch(element("win"), {}).empty()); }

TEST_F(ReadBatchTest, GoneElementGivesAnEmptyMap) {
  platform::Element win = element("win");
  desktop().quit(100);
  EXPECT_TRUE(readBatch(win, kNames).empty());
}

// Answers batches with one entry too few, as a misbehaving application might.
class ShortBatches : public platform::Accessibility {
 public:
  explicit ShortBatches(std::unique_ptr<platform::Accessibility> inner) : inner_(std::move(inner)) {}
  AXStatus copyAttributes(const Element& e, std::span<const std::string> names,
                          std::vector<Value>* out) override {
    AXStatus s = inner_->copyAttributes(e, names, out);
    if (!out->empty()) out->pop_back();
    return s;
  }
  Element applicationElement(Pid pid) override { return inner_->applicationElement(pid); }
  Element systemWideElement() override { return inner_->systemWideElement(); }
  AXStatus copyAttribute(const Element& e, const std::string& n, Value* out) override {
    return inner_->copyAttribute(e, n, out);
  }
  AXStatus setAttribute(const Element& e, const std::string& n, const Value& v) override {
    return inner_->setAttribute(e, n, v);
  }
  AXStatus isAttributeSettable(const Element& e, const std::string& n, bool* s) override {
    return inner_->isAttributeSettable(e, n, s);
  }
  AXStatus attributeValueCount(const Element& e, const std::string& n, long long* c) override {
    return inner_->attributeValueCount(e, n, c);
  }
  AXStatus actionNames(const Element& e, std::vector<std::string>* out) override {
    return inner_->actionNames(e, out);
  }
  AXStatus performAction(const Element& e, const std::string& a) override {
    return inner_->performAction(e, a);
  }
  AXStatus elementAtPosition(const Element& r, float x, float y, Element* out) override {
    return inner_->elementAtPosition(r, x, y, out);
  }
  AXStatus pidOf(const Element& e, Pid* out) override { return inner_->pidOf(e, out); }
  AXStatus setMessagingTimeout(const Element& e, float s) override {
    return inner_->setMessagingTimeout(e, s);
  }
  bool isProcessTrusted() override { return inner_->isProcessTrusted(); }
  bool requestTrust() override { return inner_->requestTrust(); }

 private:
  std::unique_ptr<platform::Accessibility> inner_;
};

TEST(ReadBatchShortAnswerTest, WrongLengthAnswerFallsBackToSingleReads) {
  auto p = sim::makeSimPlatform(editorScene());
  sim::Desktop* desktop = sim::desktopOf(*p);
  p->accessibility = std::make_unique<ShortBatches>(std::move(p->accessibility));
  platform::ScopedPlatform scope(std::move(p));
  // Taken at face value, the short answer would lose AXRole.
  std::map<std::string, Value> got =
      readBatch(desktop->element("win"), std::array<std::string, 2>{"AXTitle", "AXRole"});
  EXPECT_EQ(got, (std::map<std::string, Value>{{"AXRole", "AXWindow"}, {"AXTitle", "Report"}}));
}

}  // namespace
}  // namespace tamsel::ax
