#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_search.h"

namespace tamsel::linuxdesk {

/// What an application's .desktop file says.
struct DesktopEntry {
  std::string id;  ///< file name without ".desktop"
  std::string name;
  std::string exec;     ///< the Exec line as written
  std::string program;  ///< the program Exec starts (first word, unquoted)
  std::string icon;
};

/// Parses the [Desktop Entry] group; none unless it is a visible
/// application (Type=Application, not NoDisplay or Hidden) with Exec.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& id, const std::string& text);

/// The program of an Exec line: its first word with quotes and escapes undone;
/// a leading "env" and its VAR=value words are skipped.
std::string execProgram(const std::string& exec);

/// Installed applications from the .desktop files of $XDG_DATA_HOME and
/// $XDG_DATA_DIRS (defaults ~/.local/share, /usr/local/share, /usr/share),
/// the user's first. Results are paths of executables.
std::unique_ptr<platform::AppSearch> makeDesktopFileSearch(std::vector<std::string> applicationDirs = {});

/// The default application folders, in precedence order.
std::vector<std::string> defaultApplicationDirs();

}  // namespace tamsel::linuxdesk
