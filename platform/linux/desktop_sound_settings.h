// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace beepcheck::platform {

// The user's choice of event sounds, as their desktop keeps it.
struct DesktopSoundSettings {
    std::string theme = "freedesktop"; // the XDG sound theme
    bool event_sounds = true;          // false: the user turned them off
};

// Reads it where the user's desktop keeps it: Plasma's kdeglobals on
// Plasma, else GSettings, else GTK's settings.ini, else the XDG defaults.
DesktopSoundSettings read_desktop_sound_settings();

} // namespace beepcheck::platform
