#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace tamsel::platform {

/// An information dictionary: key to value, where only strings are told
/// apart (none: the key is present with a value that is not a string).
using InfoDictionary = std::map<std::string, std::optional<std::string>>;

/// What an installed application's bundle says of itself.
struct Bundle {
  InfoDictionary info;                    ///< as written
  InfoDictionary localizedInfo;           ///< in the user's language; empty when not localized
  std::optional<std::string> executable;  ///< the bundle's own executable location
};

/// A walk of one folder tree, depth first, hidden files skipped, never
/// following symbolic links into folders.
class FolderWalk {
 public:
  virtual ~FolderWalk() = default;
  struct Step {
    std::string path;  ///< the item's location
    /// The item is an application bundle: the caller adds it and the walk
    /// does not descend into it.
    bool bundle = false;
    /// The item could not be read; `path` names it and this says why. Not an item.
    std::optional<std::string> error;
  };
  /// The next item or item error; none at the end of the tree.
  virtual std::optional<Step> next() = 0;
};

/// Installed application bundles and the files around them.
class Bundles {
 public:
  virtual ~Bundles() = default;
  /// The location standardized, with symbolic links resolved as far as
  /// they lead (a path that does not exist stays as standardized).
  virtual std::string resolvedPath(const std::string& location) = 0;
  /// The bundle at a resolved location; none when no bundle can be opened there.
  virtual std::optional<Bundle> open(const std::string& path) = 0;
  /// Where the bundle's layout puts an executable of this name; none when
  /// the layout has no such place.
  virtual std::optional<std::string> executableNamed(const std::string& bundlePath,
                                                     const std::string& name) = 0;
  /// The bundle a running application was started from; none when it has none.
  virtual std::optional<std::string> bundleLocation(const RunningApp& app) = 0;
  /// The folders searched for bundles when the caller names none, in order.
  virtual std::vector<std::string> defaultRoots() = 0;

  virtual bool exists(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  /// A file the user may execute (folders may answer true: check isDirectory).
  virtual bool isExecutable(const std::string& path) = 0;
  /// A walk of the tree under `root`; none when it cannot be enumerated.
  virtual std::unique_ptr<FolderWalk> walk(const std::string& root) = 0;
};

}  // namespace tamsel::platform
