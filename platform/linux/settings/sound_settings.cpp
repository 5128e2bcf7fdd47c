// SPDX-License-Identifier: MIT
//
// Where the desktops keep the user's sound theme and event-sound switch, in
// the order they are asked, the first that makes a choice winning:
//
// 1. Plasma, its kdeglobals, and only on Plasma.
// 2. The X11 display's XSETTINGS manager, which every GTK program on the
//    display plays by: each desktop's settings daemon publishes its choice
//    there.
// 3. The current desktop's own store: MATE's and Cinnamon's GSettings,
//    Xfce's xfconf channel; GNOME's GSettings for any other desktop or
//    none. GSettings' backend (dconf) and a distribution's defaults only
//    GIO knows, and a desktop's defaults are its choice, as its own dialogs
//    play by them.
// 4. GTK's settings.ini, which the other GTK desktops write, and which
//    GSettings stands behind on GNOME: a GNOME GSettings that says no more
//    than the XDG defaults leaves the choice to it.
// 5. The XDG defaults.

#include "loaded_library.h"
#include "platform_module.h"
#include "settings_answer.h"
#include "settings_sources.h"

#include <gio/gio.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>

namespace beepcheck::platform {
namespace {

// The booleans of GLib's key files and those KDE's configuration adds.
std::optional<bool> parse_boolean(const char *text)
{
    for (const char *yes : {"true", "1", "yes", "on"}) {
        if (g_ascii_strcasecmp(text, yes) == 0) {
            return true;
        }
    }
    for (const char *no : {"false", "0", "no", "off"}) {
        if (g_ascii_strcasecmp(text, no) == 0) {
            return false;
        }
    }
    return std::nullopt;
}

} // namespace

GlibText named(GlibText theme)
{
    return theme && theme.get()[0] != '\0' ? std::move(theme) : GlibText();
}

Choice chosen(GlibText theme, const GlibText &on)
{
    Choice choice;
    choice.theme = named(std::move(theme));
    if (on) {
        choice.event_sounds = parse_boolean(on.get());
    }
    return choice;
}

namespace {

// The first of the desktops XDG_CURRENT_DESKTOP names, a list separated
// by colons, for which `found` is true; whether there is one.
template <typename Found> bool first_desktop_named(Found found)
{
    const char *desktops = g_getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr) {
        return false;
    }
    gchar **names = g_strsplit(desktops, ":", -1);
    bool any = false;
    for (gchar **name = names; !any && *name != nullptr; ++name) {
        any = found(*name);
    }
    g_strfreev(names);
    return any;
}

// Each key's value in the first copy of the key file that has it, as GTK
// looks a setting up. A file that does not parse counts as missing.
Choice from_key_files(const char *file, const char *group, const char *theme_key,
                      const char *switch_key)
{
    GlibText theme;
    GlibText on;
    each_configured(file, [&](const char *path) {
        GKeyFile *settings = g_key_file_new();
        if (g_key_file_load_from_file(settings, path, G_KEY_FILE_NONE, nullptr)) {
            if (!theme) {
                theme.reset(g_key_file_get_string(settings, group, theme_key, nullptr));
            }
            if (!on) {
                on.reset(g_key_file_get_string(settings, group, switch_key, nullptr));
            }
        }
        g_key_file_free(settings);
        return theme && on;
    });
    return chosen(std::move(theme), on);
}

// The part of GIO that reads GSettings, loaded only where a desktop's
// store is GSettings. The types are GIO's own.
struct Gio {
    decltype(&g_settings_schema_source_get_default) schema_source_get_default;
    decltype(&g_settings_schema_source_lookup) schema_source_lookup;
    decltype(&g_settings_schema_has_key) schema_has_key;
    decltype(&g_settings_schema_unref) schema_unref;
    decltype(&g_settings_new_full) settings_new_full;
    decltype(&g_settings_get_value) settings_get_value;
    decltype(&g_object_unref) object_unref;
};

// Null where GIO cannot be loaded, which leaves GSettings out.
const Gio *load_gio()
{
    static Gio gio;
    void *library = load_library("libgio-2.0.so.0");
    const bool found =
        library != nullptr &&
        find(library, "g_settings_schema_source_get_default", gio.schema_source_get_default) &&
        find(library, "g_settings_schema_source_lookup", gio.schema_source_lookup) &&
        find(library, "g_settings_schema_has_key", gio.schema_has_key) &&
        find(library, "g_settings_schema_unref", gio.schema_unref) &&
        find(library, "g_settings_new_full", gio.settings_new_full) &&
        find(library, "g_settings_get_value", gio.settings_get_value) &&
        find(library, "g_object_unref", gio.object_unref);
    return found ? &gio : nullptr;
}

// The key's value where the schema has it with the type given; GSettings
// aborts on a key the schema lacks or of another type.
GVariant *value_of(const Gio &gio, GSettings *settings, GSettingsSchema *schema, const char *key,
                   const GVariantType *type)
{
    if (!gio.schema_has_key(schema, key)) {
        return nullptr;
    }
    GVariant *value = gio.settings_get_value(settings, key);
    if (!g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        return nullptr;
    }
    return value;
}

// The schema's keys theme-name and event-sounds, as the desktop's own
// programs read them, its defaults included. The schema is looked up first:
// GSettings aborts on a schema that is not installed, and a system without
// a desktop's schemas is normal.
Choice from_gsettings(const char *schema_id)
{
    Choice choice;
    const Gio *gio = load_gio();
    GSettingsSchemaSource *source = gio != nullptr ? gio->schema_source_get_default() : nullptr;
    GSettingsSchema *schema =
        source != nullptr ? gio->schema_source_lookup(source, schema_id, TRUE) : nullptr;
    if (schema == nullptr) {
        return choice;
    }
    GSettings *settings = gio->settings_new_full(schema, nullptr, nullptr);
    if (GVariant *theme = value_of(*gio, settings, schema, "theme-name", G_VARIANT_TYPE_STRING)) {
        choice.theme = named(GlibText(g_variant_dup_string(theme, nullptr)));
        g_variant_unref(theme);
    }
    if (GVariant *on = value_of(*gio, settings, schema, "event-sounds", G_VARIANT_TYPE_BOOLEAN)) {
        choice.event_sounds = g_variant_get_boolean(on) != FALSE;
        g_variant_unref(on);
    }
    gio->object_unref(settings);
    gio->schema_unref(schema);
    return choice;
}

bool only_the_defaults(const Choice &choice)
{
    return (!choice.theme || g_strcmp0(choice.theme.get(), xdg_default_theme) == 0) &&
           choice.event_sounds.value_or(true);
}

Choice from_gnome()
{
    Choice gnome = from_gsettings("org.gnome.desktop.sound");
    return only_the_defaults(gnome) ? Choice() : std::move(gnome);
}

Choice from_mate()
{
    return from_gsettings("org.mate.sound");
}

Choice from_cinnamon()
{
    return from_gsettings("org.cinnamon.desktop.sound");
}

// Xfce's settings daemon keeps its channel "xsettings" in an XML file of
// xfconf's, the user's over the system's, property by property.
struct XfconfProperties {
    static constexpr unsigned deepest = 16;

    GString *path = g_string_new(nullptr); // of the property being read
    gsize path_lengths[deepest] = {};      // before each element, by depth
    unsigned depth = 0;
    GlibText theme;
    GlibText on;
};

void xfconf_element_starts(GMarkupParseContext * /*context*/, const gchar *element,
                           const gchar **names, const gchar **values, gpointer data,
                           GError ** /*error*/)
{
    auto *read = static_cast<XfconfProperties *>(data);
    if (read->depth++ >= XfconfProperties::deepest) {
        return;
    }
    read->path_lengths[read->depth - 1] = read->path->len;
    const char *name = nullptr;
    const char *type = nullptr;
    const char *value = nullptr;
    for (; *names != nullptr; ++names, ++values) {
        if (std::strcmp(*names, "name") == 0) {
            name = *values;
        } else if (std::strcmp(*names, "type") == 0) {
            type = *values;
        } else if (std::strcmp(*names, "value") == 0) {
            value = *values;
        }
    }
    // The channel itself adds nothing to the path.
    if (std::strcmp(element, "property") != 0 || name == nullptr) {
        return;
    }
    g_string_append_printf(read->path, "/%s", name);
    if (type == nullptr || value == nullptr) {
        return;
    }
    if (std::strcmp(read->path->str, "/Net/SoundThemeName") == 0 &&
        std::strcmp(type, "string") == 0) {
        read->theme.reset(g_strdup(value));
    } else if (std::strcmp(read->path->str, "/Net/EnableEventSounds") == 0 &&
               std::strcmp(type, "bool") == 0) {
        read->on.reset(g_strdup(value));
    }
}

void xfconf_element_ends(GMarkupParseContext * /*context*/, const gchar * /*element*/,
                         gpointer data, GError ** /*error*/)
{
    auto *read = static_cast<XfconfProperties *>(data);
    if (--read->depth < XfconfProperties::deepest) {
        g_string_truncate(read->path, read->path_lengths[read->depth]);
    }
}

Choice from_xfce()
{
    GlibText theme;
    GlibText on;
    each_configured("xfce4/xfconf/xfce-perchannel-xml/xsettings.xml", [&](const char *path) {
        gchar *text = nullptr;
        gsize size = 0;
        if (!g_file_get_contents(path, &text, &size, nullptr)) {
            return false;
        }
        // What a file that does not parse gave before its fault is dropped.
        XfconfProperties from_file;
        const GMarkupParser parser{xfconf_element_starts, xfconf_element_ends, nullptr, nullptr,
                                   nullptr};
        GMarkupParseContext *context =
            g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &from_file, nullptr);
        const bool parsed =
            g_markup_parse_context_parse(context, text, static_cast<gssize>(size), nullptr) &&
            g_markup_parse_context_end_parse(context, nullptr);
        g_markup_parse_context_free(context);
        g_free(text);
        g_string_free(from_file.path, TRUE);
        if (parsed && !theme) {
            theme = std::move(from_file.theme);
        }
        if (parsed && !on) {
            on = std::move(from_file.on);
        }
        return theme && on;
    });
    return chosen(std::move(theme), on);
}

// Where each desktop keeps its own choice, by the name XDG_CURRENT_DESKTOP
// gives it; GNOME's store stands for any other.
struct DesktopStore {
    const char *desktop;
    Choice (*read)();
};

constexpr DesktopStore desktop_stores[] = {
    {"MATE", from_mate},
    {"X-Cinnamon", from_cinnamon},
    {"XFCE", from_xfce},
};

bool on_plasma()
{
    return first_desktop_named(
        [](const char *name) { return g_ascii_strcasecmp(name, "KDE") == 0; });
}

Choice from_current_desktops_store()
{
    Choice (*read)() = from_gnome;
    first_desktop_named([&read](const char *name) {
        for (const DesktopStore &store : desktop_stores) {
            if (g_ascii_strcasecmp(name, store.desktop) == 0) {
                read = store.read;
                return true;
            }
        }
        return false;
    });
    return read();
}

Choice from_gtk_settings_ini()
{
    return from_key_files("gtk-3.0/settings.ini", "Settings", "gtk-sound-theme-name",
                          "gtk-enable-event-sounds");
}

} // namespace

namespace {

// A place the settings are read from, and whether it applies here, which
// is quick to tell; null: it always does.
struct Place {
    Choice (*read)();
    bool (*applies)();
};

constexpr Place places[] = {
    {from_kdeglobals, on_plasma},
    {from_xsettings, names_a_display},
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
    write_source_answer(reading.answer, reading.source, choice.made(),
                        choice.event_sounds.value_or(true),
                        choice.theme ? choice.theme.get() : xdg_default_theme);
}

gpointer answer_from(gpointer data)
{
    const auto *reading = static_cast<const Reading *>(data);
    answer_with(*reading, places[reading->source].read());
    return nullptr;
}

} // namespace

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
