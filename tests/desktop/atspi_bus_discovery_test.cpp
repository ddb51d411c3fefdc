// The helper finds the accessibility bus as the accessibility library does:
// started with no DBUS_SESSION_BUS_ADDRESS (from a service or a terminal
// multiplexer), it takes the address from the X root window's AT_SPI_BUS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/desktop/support/desktop_app.h"

namespace tamsel::desktoptest {
namespace {

/// tamsel-cu served through tamsel-parent, with the session bus's address unset.
class UnaddressedHelper {
 public:
  UnaddressedHelper() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      std::string parent = std::string(TAMSEL_BIN_DIR) + "/tamsel-parent";
      std::string helper = std::string(TAMSEL_BIN_DIR) + "/tamsel-cu";
      ::execl(parent.c_str(), parent.c_str(), "--quiet", helper.c_str(), "serve", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = ::fdopen(out[0], "r");
  }
  ~UnaddressedHelper() {
    if (in_ >= 0) ::close(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) stopProcess(pid_);
  }
  bool started() const { return pid_ > 0 && out_; }

  nlohmann::json next() {
    static char buf[1 << 20];
    if (!std::fgets(buf, sizeof buf, out_)) return nullptr;
    return nlohmann::json::parse(buf, nullptr, false);
  }
  nlohmann::json ask(nlohmann::json request) {
    request["id"] = ++id_;
    std::string l = request.dump() + "\n";
    if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return nullptr;
    return next();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
  int id_ = 0;
};

TEST(AtspiBusDiscoveryTest, WithoutTheSessionAddressTheRootWindowNamesTheBus) {
  if (auto why = desktopMissing(); !why.empty()) GTEST_SKIP() << why;
  auto published = commandOutput("xprop -root AT_SPI_BUS 2>/dev/null");
  if (!published || published->find("unix:") == std::string::npos)
    GTEST_SKIP() << "the accessibility bus launcher publishes no AT_SPI_BUS here";
  auto app = DesktopApp::start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  ASSERT_NE(app->waitForWindow(), 0u);
  // The independent reader finds the application through the session bus.
  ASSERT_TRUE(eventually(
      [&] {
        auto out = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_probe.py " +
                                 std::to_string(app->pid()) + " toolkit 2>/dev/null");
        return out && !out->empty();
      },
      60));

  UnaddressedHelper helper;
  ASSERT_TRUE(helper.started());
  ASSERT_EQ(helper.next()["ok"], true);  // the hello tamsel-parent sends first
  nlohmann::json permissions = helper.ask({{"cmd", "permissions"}});
  EXPECT_EQ(permissions["accessibility"], true) << permissions.dump();
  nlohmann::json seen;
  EXPECT_TRUE(eventually(
      [&] {
        seen = helper.ask({{"cmd", "observe"}, {"pid", app->pid()}});
        return seen["ok"] == true && !seen.value("elements", nlohmann::json::array()).empty();
      },
      30))
      << seen.dump().substr(0, 400);
}

}  // namespace
}  // namespace tamsel::desktoptest
