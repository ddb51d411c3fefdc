// A private XDG tree of desktop entries for the index tests.
#pragma once

#include <string>

namespace tamsel::testing {

/// The private XDG data folders this test program runs against, set in the
/// environment before GIO's first use (GIO reads them once per process).
struct PrivateXdgTree {
  std::string root;        ///< everything below is removed at exit
  std::string userApps;    ///< $XDG_DATA_HOME/applications
  std::string systemApps;  ///< the one $XDG_DATA_DIRS folder's applications/
  std::string bin;         ///< on $PATH
};

const PrivateXdgTree& privateXdgTree();

}  // namespace tamsel::testing
