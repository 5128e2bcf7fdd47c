// SPDX-License-Identifier: MIT
//
// The settings process's answer to the player, and its copy to the parent:
// the user's choice of event sounds, sent over a pipe.
#pragma once

#include "call_bounds.h"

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

// Writes the answer to `answer` in one write, or nothing where the theme's
// name could not be one.
void write_settings_answer(int answer, bool event_sounds, const char *theme);

// The answer, waited for until the deadline; the defaults without a whole
// one, and the default theme in place of a name that could not be one.
SoundSettings read_settings_answer(int answer, Clock::time_point deadline);

} // namespace beepcheck::platform
