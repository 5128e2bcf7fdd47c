// SPDX-License-Identifier: MIT
//
// The places the desktops keep the user's sound theme and event-sound
// switch in, in the order they are asked, each with whether it applies
// here; LINUX.md ("The user's sound theme") gives the order and why. The
// desktop's own store comes after GTK's live choice, but before GTK's
// settings.ini: a settings daemon that is not there must not turn the
// user's "off" into a sound.

#include "settings_answer.h"
#include "settings_readers.h"

#include <glib.h>

#include <cstring>
#include <iterator>

namespace beepcheck::platform {
namespace {

bool on_plasma()
{
    return first_desktop_is("KDE");
}

Choice no_other_store()
{
    return {};
}

// Each desktop's own store, by the name XDG_CURRENT_DESKTOP gives the
// desktop; GNOME's stands for any other desktop, and for none. Plasma's is
// kdeglobals, which comes first.
Choice from_current_desktops_store()
{
    struct Store {
        const char *desktop;
        Choice (*read)();
    };
    constexpr Store stores[] = {
        {"KDE", no_other_store},
        {"MATE", from_mate_gsettings},
        {"X-Cinnamon", from_cinnamon_gsettings},
        {"XFCE", from_xfconf},
    };
    for (const Store &store : stores) {
        if (first_desktop_is(store.desktop)) {
            return store.read();
        }
    }
    return from_gnome_gsettings();
}

// A place the settings are read from, and whether it applies here, which
// is quick to tell; null: it always does.
struct Place {
    Choice (*read)();
    bool (*applies)();
};

constexpr Place places[] = {
    {from_kdeglobals, on_plasma},
    {from_gtks_live_choice, nullptr},
    {from_current_desktops_store, nullptr},
    {from_gtk_settings_ini, nullptr},
};
static_assert(std::size(places) == place_count, "every place answers");

} // namespace

bool first_desktop_is(const char *desktop)
{
    const char *desktops = g_getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr) {
        return false;
    }
    const size_t first = std::strcspn(desktops, ":");
    return first == std::strlen(desktop) && std::strncmp(desktops, desktop, first) == 0;
}

bool place_applies(int place)
{
    return places[place].applies == nullptr || places[place].applies();
}

Choice read_place(int place)
{
    return places[place].read();
}

} // namespace beepcheck::platform
