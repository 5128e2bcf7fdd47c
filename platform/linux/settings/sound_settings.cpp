// SPDX-License-Identifier: MIT
//
// Where the desktops keep the user's sound theme and event-sound switch, in
// the order they are asked. Each key is decided by the first place that
// makes a choice for it:
//
// | place | GTK opens X11      | GTK opens Wayland           | neither      |
// |-------|--------------------|-----------------------------|--------------|
// | 1     | kdeglobals, on Plasma only                                     |
// | 2     | the display's      | GNOME's GSettings, as GTK's | —            |
// |       | XSETTINGS          | Wayland backend reads them  |              |
// | 3     | the current desktop's own store, but Plasma's, which is place 1 |
// | 4     | GTK's settings.ini files, as GTK reads them                    |
// | 5     | the XDG defaults                                               |
//
// Place 2 is what every GTK program plays by: on X11 the desktop's
// settings daemon publishes its choice there over settings.ini. Where it
// is missing (the daemon has crashed, or is not started yet), GTK would
// fall back to settings.ini; the desktop's own store comes first instead,
// so that a daemon that is not there does not turn the user's "off" into a
// sound.

#include "platform_module.h"
#include "settings_answer.h"
#include "settings_readers.h"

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
    {from_gtks_live_source, nullptr},
    {from_current_desktops_store, nullptr},
    {from_gtk_settings_ini, nullptr},
};
static_assert(std::size(places) == settings_sources, "every place answers");

// One place's reading, and where it answers.
struct Reading {
    int source;
    int answer;
};

void answer_with(const Reading &reading, const Choice &choice)
{
    const Switch event_sounds = !choice.event_sounds   ? Switch::not_chosen
                                : *choice.event_sounds ? Switch::on
                                                       : Switch::off;
    write_source_answer(reading.answer, reading.source, {choice.theme.get(), event_sounds});
}

gpointer answer_from(gpointer data)
{
    const auto *reading = static_cast<const Reading *>(data);
    answer_with(*reading, places[reading->source].read());
    return nullptr;
}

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

std::vector<GlibText> configured_copies(const char *file)
{
    std::vector<GlibText> copies;
    copies.emplace_back(g_build_filename(g_get_user_config_dir(), file, nullptr));
    for (const char *const *system = g_get_system_config_dirs(); *system != nullptr; ++system) {
        copies.emplace_back(g_build_filename(*system, file, nullptr));
    }
    return copies;
}

// A place that does not apply answers at once. Of those that do, each but
// the last is read on a thread of its own, and the last on this one, so
// that a place that never answers (a FIFO as a file, a display that does
// not answer, a GIO module that never returns) costs only itself.
extern "C" void beepcheck_answer_with_settings(int answer)
{
    Reading readings[settings_sources];
    GThread *threads[settings_sources] = {};
    for (int source = 0; source < settings_sources; ++source) {
        readings[source] = {source, answer};
        const Place &place = places[source];
        if (place.applies != nullptr && !place.applies()) {
            answer_with(readings[source], Choice());
            continue;
        }
        if (source + 1 < settings_sources) {
            threads[source] = g_thread_try_new("settings", answer_from, &readings[source], nullptr);
        }
        // The last place, or one whose thread cannot be made, on this one.
        if (threads[source] == nullptr) {
            answer_from(&readings[source]);
        }
    }
    for (GThread *thread : threads) {
        if (thread != nullptr) {
            g_thread_join(thread);
        }
    }
}

} // namespace beepcheck::platform
