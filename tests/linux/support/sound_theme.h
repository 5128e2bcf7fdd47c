// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace beepcheck::test {

enum class SoundFile {
    tone, // a WAV file with a steady tone
    // An Ogg Vorbis tone whose last page claims it holds no samples, which
    // libcanberra's Vorbis reader meets with a failed assertion.
    vorbis_claiming_no_samples,
    fifo, // a named pipe with nobody writing: reading it never ends
};

struct ThemeSound {
    std::string event; // a sound theme event name, such as "bell"
    double seconds;    // how long its tone lasts
    SoundFile file = SoundFile::tone;
};

// Writes an XDG sound theme named "freedesktop", the name libcanberra falls
// back to, into data_dir/sounds: a file for each sound given, and nothing
// for any other event. Point XDG_DATA_DIRS at data_dir to use it.
void write_sound_theme(const std::filesystem::path &data_dir,
                       const std::vector<ThemeSound> &sounds);

} // namespace beepcheck::test
