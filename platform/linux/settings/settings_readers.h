// SPDX-License-Identifier: MIT
//
// What the places where desktops keep the user's sound settings say, for
// the readers in their files of their own.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>

namespace beepcheck::platform {

struct GlibFree {
    void operator()(void *memory) const { g_free(memory); }
};

// Text that GLib allocated, freed as GLib frees it.
using GlibText = std::unique_ptr<char, GlibFree>;

// What one of those places says; either part may be missing.
struct Choice {
    GlibText theme;
    std::optional<bool> event_sounds;

    bool made() const { return theme || event_sounds; }
};

// A theme name that names something; an empty one chooses nothing.
GlibText named(GlibText theme);

// The choice of a theme's name and an event-sound switch's text, either of
// which may be missing.
Choice chosen(GlibText theme, const GlibText &on);

// The file in the user's configuration folder, then in the system's, in
// the order XDG gives; reads each copy once, with `read`, until it says the
// search is over.
template <typename Read> void each_configured(const char *file, Read read)
{
    const auto read_in = [&](const char *folder) {
        const GlibText path(g_build_filename(folder, file, nullptr));
        return read(path.get());
    };
    if (read_in(g_get_user_config_dir())) {
        return;
    }
    for (const char *const *system = g_get_system_config_dirs(); *system != nullptr; ++system) {
        if (read_in(*system)) {
            return;
        }
    }
}

// Plasma's kdeglobals, group [Sounds], keys Theme and Enable, read as
// Plasma reads it.
Choice from_kdeglobals();

// Whether DISPLAY names an X11 display, whose XSETTINGS may be read.
bool names_a_display();

// The XSETTINGS of the screen DISPLAY names, where it has a manager:
// Net/SoundThemeName and Net/EnableEventSounds.
Choice from_xsettings();

} // namespace beepcheck::platform
