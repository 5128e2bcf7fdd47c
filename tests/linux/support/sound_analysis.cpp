// SPDX-License-Identifier: MIT

#include "sound_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace beepcheck::test {
namespace {

using Samples = std::vector<std::int16_t>;

// The first and the last sample above the level; both end() for silence.
std::pair<Samples::const_iterator, Samples::const_iterator> audible_part(const Samples &samples,
                                                                         int level)
{
    const auto audible = [level](std::int16_t sample) {
        return std::abs(sample) > level;
    };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    if (first == samples.end()) {
        return {samples.end(), samples.end()};
    }
    return {first, std::find_if(samples.rbegin(), samples.rend(), audible).base()};
}

} // namespace

double audible_seconds(const Recording &recording, int level)
{
    const auto [first, last] = audible_part(recording.samples, level);
    return static_cast<double>(last - first) / recording.rate;
}

double pitch_of(const Recording &recording, int level)
{
    const auto [first, last] = audible_part(recording.samples, level);
    if (last - first < 2) {
        return 0.0;
    }
    int crossings = 0;
    for (auto sample = first + 1; sample != last; ++sample) {
        crossings += (*(sample - 1) < 0) != (*sample < 0) ? 1 : 0;
    }
    // Two crossings a period.
    return crossings / 2.0 / (static_cast<double>(last - first) / recording.rate);
}

} // namespace beepcheck::test
