#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::apps {

/// Raw deflate (RFC 1951) of `data` that looks for only two repeats: of the
/// bytes `near` back and of those `far` back (in a picture: the pixel to
/// the left and the one above), coded with the fixed codes. Far quicker
/// than a general compressor, and as good on flat window pictures; poor
/// on photographs. Appends to `out`. `last` ends the stream; otherwise the
/// output stops at a byte boundary, open, so that another run can follow.
/// Distances above 32768 are not looked for.
void deflateRepeats(const uint8_t* data, size_t size, size_t near, size_t far, bool last,
                    std::vector<uint8_t>* out);

}  // namespace tamsel::apps
