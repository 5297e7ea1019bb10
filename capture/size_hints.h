// What a wrong count of screen bytes says: the frame sizes and pixel
// formats that many bytes would be. A target whose answer is a whole frame
// of another size or format is the commonest mistake in a new profile.
//
//   sizeHint(153600, lcd320x320)  // "153,600 bytes is 320 x 240 in rgb565be, 480 x 320 in gray8 or ..."
#pragma once

#include <cstddef>
#include <string>

#include "link/target_profile.h"

namespace tavrin {

// The sentence, naming at most three frames, one for each pixel size (the
// profile's own format with its width, then the usual display sizes), or
// empty when no such frame is that many bytes or it is the profile's own
// size.
std::string sizeHint(std::size_t bytes, const TargetProfile& profile);

}  // namespace tavrin
