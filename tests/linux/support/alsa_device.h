// SPDX-License-Identifier: MIT
//
// ALSA's default device for a program under test, set in the .asoundrc of
// its private home, with a system configuration of the test's own.
#pragma once

#include "sound_analysis.h"

#include <filesystem>
#include <string>
#include <vector>

namespace beepcheck::test {

enum class AlsaDevice {
    none,    // a sound card that is not there, as on a machine without one
    file,    // ALSA's file plugin, which writes what is played to a file
    garbage, // an .asoundrc that does not parse
    // The file plugin writing into a FIFO that nobody reads: opening the
    // device blocks.
    never_taking,
    // The file plugin piping into a command of its own that never reads:
    // the command runs as long as the device is open, and longer.
    command_never_reading,
};

// The environment of an ALSA whose system configuration, written into
// `folder`, loads the user's ~/.asoundrc and nothing else. The machine's own
// would add its plug-ins: Debian's PulseAudio has one that sends ALSA's
// default device to a sound server whenever one runs.
std::vector<std::string> private_alsa_environment(const std::filesystem::path &folder);

// Writes home/.asoundrc for the device; for the file plugin, what is played
// goes to `output`, which for never_taking becomes the FIFO.
void configure_alsa(const std::filesystem::path &home, AlsaDevice device,
                    const std::filesystem::path &output = {});

// What the file plugin wrote, 16-bit stereo at 44.1 kHz as the tests' themes
// are: its first channel.
Recording played_through_alsa(const std::filesystem::path &output);

} // namespace beepcheck::test
