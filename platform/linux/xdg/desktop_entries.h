// Installed desktop entries read through GIO's key-file reader: what each says of its application.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamsel::linuxdesk {

/// What an application's desktop entry (.desktop file) says, read with GIO's
/// key-file reader: escapes undone, localized keys in the user's language.
struct DesktopEntry {
  std::string path;  ///< the file read
  std::string id;    ///< desktop-file id without ".desktop"
  std::optional<std::string> name, localizedName;
  std::optional<std::string> genericName, localizedGenericName;
  std::optional<std::string> startupWMClass;
  std::optional<std::string> version;  ///< the application's own version, where the entry names one
  /// The program TryExec names, else the one Exec starts (a leading "env"
  /// and its assignments skipped), as written.
  std::optional<std::string> program;
  /// Where that program is: found on $PATH, or as written when absolute.
  std::optional<std::string> executable;
  /// Exec gives the program nothing but field codes (%f, %U ...): the entry
  /// starts the application itself, not one of its modes ("--preferences").
  bool plainExec = false;
  bool hidden = false;  ///< Hidden=true: the user deleted the application
};

/// The entry at `path`; none unless it is a readable entry of Type=Application.
/// Hidden entries (deleted by the user) are read too: see `hidden`.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path);
/// An application's entry that is not Hidden: what a walk counts as an installed bundle.
bool isApplicationEntry(const std::string& path);

/// An entry of an application folder that an entry of the same relative
/// path in an earlier folder replaces (or, Hidden, deletes).
bool isShadowed(const std::string& path);

/// $XDG_DATA_HOME/applications (default ~/.local/share/applications), then
/// applications/ under each $XDG_DATA_DIRS folder (default
/// /usr/local/share:/usr/share), then Flatpak's and Snap's exported folders
/// that exist and are not listed yet. Read from the environment on each call.
std::vector<std::string> applicationDirs();
/// The desktop-file id of an entry: its path under the first application
/// folder holding it with "/" as "-", else its file name; without ".desktop".
std::string desktopId(const std::string& path);

// GIO's own index of installed entries (its application folders are those
// of the process's environment when GIO is first used).

/// A file named *.desktop in the application folders that GIO would block
/// on or never finish reading (a FIFO, a socket, a device). While there is
/// one, GIO's index is not used: the functions below find nothing.
std::optional<std::string> indexHazard();

/// The file of the visible entry with this desktop-file id (".desktop" optional).
std::optional<std::string> entryPathForId(const std::string& id);
/// The file of the first entry whose Name, plain or localized, is exactly `name`.
std::optional<std::string> entryPathForName(const std::string& name);
/// The file of the first entry whose program has this file name.
std::optional<std::string> entryPathForProgram(const std::string& program);
/// Files of the entries GIO's search finds for the query, best first.
std::vector<std::string> searchEntries(const std::string& query);
/// Files of every installed entry, shadowed and Hidden ones left out.
std::vector<std::string> installedEntryPaths();

}  // namespace tamsel::linuxdesk
