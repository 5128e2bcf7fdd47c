// SPDX-License-Identifier: MIT
//
// What a recording of a played sound holds: how long it sounds and at what
// pitch, so that tests tell sounds apart by what was heard.
#pragma once

#include <cstdint>
#include <vector>

namespace beepcheck::test {

// Mono 16-bit samples at a known rate.
struct Recording {
    std::vector<std::int16_t> samples;
    int rate = 0;
};

// How long the recording holds sound: from the first sample above the level
// to the last one, in seconds. The level's default, about -30 dBFS, is
// clearly audible.
double audible_seconds(const Recording &recording, int level = 1000);

// The pitch of its audible part, in Hz, from the median time between the
// signal's rises through zero there: 0 for silence. Good for the steady
// tones of the tests' themes.
double pitch_of(const Recording &recording, int level = 1000);

} // namespace beepcheck::test
