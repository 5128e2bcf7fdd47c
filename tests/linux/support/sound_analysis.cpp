// SPDX-License-Identifier: MIT

#include "sound_analysis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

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
    // Where the signal rises through zero, between two samples.
    std::vector<double> rises;
    for (auto sample = first; sample != last && sample + 1 != last; ++sample) {
        const double before = *sample;
        const double after = *(sample + 1);
        if (before < 0 && after >= 0) {
            rises.push_back(static_cast<double>(sample - first) + before / (before - after));
        }
    }
    if (rises.size() < 3) {
        return 0.0;
    }
    // The median period: a glitch in the recording, a gap or a click,
    // changes a few periods and not the median.
    std::vector<double> periods;
    for (size_t i = 1; i < rises.size(); ++i) {
        periods.push_back(rises[i] - rises[i - 1]);
    }
    const auto middle = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
    std::nth_element(periods.begin(), middle, periods.end());
    return recording.rate / *middle;
}

} // namespace beepcheck::test
