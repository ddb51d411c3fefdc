#include "main/apps/running_apps.h"

#include "platform/platform.h"

namespace tamsel::apps {
namespace {

// How long the workspace gets to bring its record of applications up to date.
constexpr double kRefreshSeconds = 0.03;

Json appMap(const platform::RunningApp& app, bool active) {
  return Json{{"pid", app.pid},
              {"name", app.name.value_or("")},
              {"bundleId", app.bundleId.value_or("")},
              {"path", app.bundlePath.value_or("")},
              {"active", active}};
}

}  // namespace

std::optional<platform::Pid> frontmostPid() {
  platform::clock().refreshPass(kRefreshSeconds);
  return platform::workspace().frontmostApplication();
}

Json listApps() {
  platform::clock().refreshPass(kRefreshSeconds);
  std::optional<platform::Pid> front = frontmostPid();
  platform::Workspace& ws = platform::workspace();

  Json list = Json::array();
  for (const platform::RunningApp& app : ws.runningApplications()) {
    if (app.policy != platform::ActivationPolicy::Regular) continue;
    list.push_back(appMap(app, front ? app.pid == *front : app.active));
  }
  Json reply{{"apps", std::move(list)}};
  if (!front) return reply;
  if (std::optional<platform::RunningApp> app = ws.application(*front)) {
    Json frontmost = appMap(*app, false);
    frontmost.erase("active");
    frontmost["regular"] = app->policy == platform::ActivationPolicy::Regular;
    reply["frontmost"] = std::move(frontmost);
  }
  return reply;
}

std::string appName(platform::Pid pid) {
  std::optional<platform::RunningApp> app = platform::workspace().application(pid);
  if (app && app->name && !app->name->empty()) return *app->name;
  return "pid " + std::to_string(pid);
}

}  // namespace tamsel::apps
