// The options a desktop test starts a browser with: a fresh profile of its own, accessibility on.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace tamsel::desktoptest {

/// Chromium's options after its program name, followed by `pages`;
/// "{profile}" stands for the profile directory the test makes.
inline std::vector<std::string> chromiumOptions(const std::vector<std::string>& pages) {
  std::vector<std::string> options;
  // Chromium refuses to run as root inside its sandbox.
  if (geteuid() == 0) options.push_back("--no-sandbox");
  for (const char* a : {"--disable-gpu", "--no-first-run", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
                        "--user-data-dir={profile}"}) {
    options.push_back(a);
  }
  options.insert(options.end(), pages.begin(), pages.end());
  return options;
}

/// Firefox ESR's options after its program name, followed by `pages`.
inline std::vector<std::string> firefoxOptions(const std::vector<std::string>& pages) {
  std::vector<std::string> options{"--no-remote", "--new-instance", "--profile", "{profile}"};
  options.insert(options.end(), pages.begin(), pages.end());
  return options;
}

}  // namespace tamsel::desktoptest
