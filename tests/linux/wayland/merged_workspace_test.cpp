// XWayland's applications and the accessibility bus's listed together without repeats, X11 deciding the rest.
#include "platform/linux/wayland/merged_workspace.h"

#include <gtest/gtest.h>

namespace tamsel::linuxdesk {
namespace {

using platform::Pid;
using platform::RunningApp;

// A workspace whose answers are fixed by its constructor. Each application is named name_ followed
// by its pid, so a merged list shows which side an entry came from.
class ListedWorkspace : public platform::Workspace {
 public:
  ListedWorkspace(std::vector<Pid> pids, std::optional<Pid> front, std::vector<Pid>* activated)
      : pids_(std::move(pids)), front_(front), activated_(activated) {}
  std::vector<RunningApp> runningApplications() override {
    std::vector<RunningApp> out;
    for (Pid p : pids_) {
      RunningApp a;
      a.pid = p;
      a.name = name_ + std::to_string(p);
      out.push_back(a);
    }
    return out;
  }
  std::optional<Pid> frontmostApplication() override { return front_; }
  std::optional<RunningApp> application(Pid pid) override {
    for (auto& a : runningApplications())
      if (a.pid == pid) return a;
    return std::nullopt;
  }
  bool activate(Pid pid) override {
    // A null activated_ makes this side refuse activation. Otherwise the pid is recorded in the
    // test's vector, which is borrowed and must outlive the workspace.
    if (activated_) activated_->push_back(pid);
    return activated_ != nullptr;
  }
  platform::OwnBundle ownBundle() override { return {}; }
  std::optional<std::string> fullPathForApplication(const std::string&) override { return std::nullopt; }
  std::string name_ = "x";

 private:
  std::vector<Pid> pids_;
  std::optional<Pid> front_;
  std::vector<Pid>* activated_;
};

TEST(MergedWorkspace, XApplicationsComeFirstAndDecideFrontAndActivation) {
  std::vector<Pid> activated;
  // Pid 20 is on both sides and the two fronts differ, 20 against 30, so each check below can tell
  // whose answer was used.
  auto x11 = std::make_unique<ListedWorkspace>(std::vector<Pid>{10, 20}, 20, &activated);
  auto bus = std::make_unique<ListedWorkspace>(std::vector<Pid>{20, 30}, 30, nullptr);
  // Has to happen before the move on the next line, which leaves `bus` null.
  bus->name_ = "bus";
  auto ws = mergeWorkspaces(std::move(x11), std::move(bus));

  std::vector<std::string> names;
  for (const auto& a : ws->runningApplications()) names.push_back(*a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x10", "x20", "bus30"})) << "the X description wins for a pid in both";
  EXPECT_EQ(ws->frontmostApplication(), 20) << "only the X server knows a front";
  ASSERT_TRUE(ws->application(30));
  EXPECT_EQ(*ws->application(30)->name, "bus30");
  EXPECT_FALSE(ws->application(40));
  // Pid 30 is listed by the bus alone, yet it must land in the X side's vector. The bus side,
  // built with a null vector, would return false.
  EXPECT_TRUE(ws->activate(30));
  EXPECT_EQ(activated, (std::vector<Pid>{30})) << "activation is asked of the X side";
}

}  // namespace
}  // namespace tamsel::linuxdesk
