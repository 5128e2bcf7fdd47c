// SPDX-License-Identifier: MIT
//
// Text allocated with the C library's malloc, as libpulse and libcanberra
// hand theirs out, freed with its free. The player runs in the program's
// own image, which links the C library alone, so it holds text this way
// rather than in std::string, which lives in libstdc++.
#pragma once

#include <cstdlib>
#include <memory>

namespace beepcheck::platform {

struct FreeWithC {
    void operator()(char *text) const { std::free(text); }
};
using CText = std::unique_ptr<char, FreeWithC>;

} // namespace beepcheck::platform
