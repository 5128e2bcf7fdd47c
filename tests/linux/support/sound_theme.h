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
    fifo,     // a named pipe with nobody writing: reading it never ends
    terminal, // a symbolic link to /dev/tty, the terminal of whoever reads it
};

// The pitch of the default theme's tones, and of those of another theme,
// which a recording tells apart.
constexpr double default_theme_pitch = 440.0;
constexpr double other_theme_pitch = 880.0;

struct ThemeSound {
    std::string event; // a sound theme event name, such as "bell"
    double seconds;    // how long its tone lasts
    SoundFile file = SoundFile::tone;
    double pitch = default_theme_pitch; // of the tone, in Hz
    // The language it is for, as a folder of the theme's ("de"); empty for
    // the untranslated sound.
    std::string language{};
};

// The XDG default theme, which libcanberra falls back to.
constexpr const char *default_theme = "freedesktop";

// Writes an XDG sound theme of the given name into data_dir/sounds: a file
// for each sound given, and nothing for any other event. Any theme but the
// default inherits from it, as installed themes do. Point XDG_DATA_DIRS at
// data_dir to use it.
void write_sound_theme(const std::filesystem::path &data_dir, const std::vector<ThemeSound> &sounds,
                       const std::string &name = default_theme);

} // namespace beepcheck::test
