#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_server.h"

namespace tamsel::apps {

/// The image as PNG bytes (8-bit RGBA, fast compression); empty when the
/// image is empty or its pixels do not match its size.
std::vector<uint8_t> encodePng(const platform::Image& image);

}  // namespace tamsel::apps
