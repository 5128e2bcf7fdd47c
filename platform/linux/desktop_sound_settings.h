// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <memory>

namespace beepcheck::platform {

struct GlibFree {
    void operator()(void *memory) const { g_free(memory); }
};

// Text that GLib allocated, freed as GLib frees it.
using GlibText = std::unique_ptr<char, GlibFree>;

// The XDG default theme, which libcanberra falls back to.
constexpr const char *xdg_default_theme = "freedesktop";

// The user's choice of event sounds, as their desktop keeps it.
struct DesktopSoundSettings {
    GlibText theme{g_strdup(xdg_default_theme)}; // the XDG sound theme
    bool event_sounds = true;                    // false: the user turned them off
};

// Reads it where the user's desktop keeps it: Plasma's kdeglobals on
// Plasma, else the display's XSETTINGS, else the desktop's own store (MATE's,
// Cinnamon's, Xfce's, else GNOME's), else GTK's settings.ini, else the XDG
// defaults.
DesktopSoundSettings read_desktop_sound_settings();

// Whether the name could be a sound theme's, the name of a folder in the
// sound themes' folders: not empty, ".", ".." or longer than NAME_MAX, and
// no "/" in it.
bool is_theme_name(const char *name);

} // namespace beepcheck::platform
