#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace beepcheck::test {

struct ThemeSound {
    std::string event; // a sound theme event name, such as "bell"
    double seconds;    // how long its tone lasts
};

// Writes an XDG sound theme named "freedesktop", the name libcanberra falls
// back to, into data_dir/sounds: one steady tone for each sound given, and
// nothing for any other event. Point XDG_DATA_DIRS at data_dir to use it.
void write_sound_theme(const std::filesystem::path &data_dir,
                       const std::vector<ThemeSound> &sounds);

} // namespace beepcheck::test
