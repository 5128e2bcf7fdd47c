// SPDX-License-Identifier: MIT
//
// The user's choice of event sounds, as the program decides it and the
// player plays by it.
#pragma once

#include <climits>
#include <cstring>

namespace beepcheck::platform {

// The XDG default theme, which libcanberra falls back to.
constexpr char xdg_default_theme[] = "freedesktop";

// The user's choice; the XDG defaults as made.
struct SoundSettings {
    SoundSettings() { std::memcpy(theme, xdg_default_theme, sizeof xdg_default_theme); }

    bool event_sounds = true; // false: the user turned them off
    char theme[NAME_MAX + 1]; // the XDG sound theme; a folder's name
};

// Whether the name could be a sound theme's, the name of a folder in the
// sound themes' folders: not empty, ".", ".." or longer than NAME_MAX, and
// no "/" in it.
bool is_theme_name(const char *name);

} // namespace beepcheck::platform
