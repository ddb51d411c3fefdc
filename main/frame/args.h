#pragma once

#include <string>
#include <vector>

namespace tamsel {

/// The helper's command-line arguments, stored once at start-up.
const std::vector<std::string>& args();
void storeArgs(int argc, char** argv);

}  // namespace tamsel
