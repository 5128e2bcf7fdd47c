// SPDX-License-Identifier: MIT
//
// Where the desktops keep the user's sound theme and event-sound switch.
// Plasma keeps them in kdeglobals. GNOME, and the desktops built on it, in
// GSettings, whose backend (dconf) and distribution defaults only GIO knows.
// The other GTK desktops write GTK's settings.ini, which GSettings also
// stands behind on GNOME: a GSettings that says no more than the XDG
// defaults leaves the choice to it.

#include "desktop_sound_settings.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <initializer_list>
#include <optional>
#include <utility>

namespace beepcheck::platform {
namespace {

// What one of those places says; either part may be missing.
struct Choice {
    GlibText theme;
    std::optional<bool> event_sounds;

    bool made() const { return theme || event_sounds; }
};

DesktopSoundSettings settle(Choice choice)
{
    DesktopSoundSettings settings;
    if (choice.theme) {
        settings.theme = std::move(choice.theme);
    }
    settings.event_sounds = choice.event_sounds.value_or(settings.event_sounds);
    return settings;
}

// A theme name that names something; an empty one chooses nothing.
GlibText named(GlibText theme)
{
    return theme && theme.get()[0] != '\0' ? std::move(theme) : GlibText();
}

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

// Each key's value in the first of the user's and then the system's
// configuration folders whose copy of the file has it, as both Plasma and
// GTK look a setting up; each copy is read once. A file that does not parse
// counts as missing.
Choice from_key_files(const char *file, const char *group, const char *theme_key,
                      const char *switch_key)
{
    GlibText theme;
    GlibText on;
    const auto take_from = [&](const char *folder) {
        const GlibText path(g_build_filename(folder, file, nullptr));
        GKeyFile *settings = g_key_file_new();
        if (g_key_file_load_from_file(settings, path.get(), G_KEY_FILE_NONE, nullptr)) {
            if (!theme) {
                theme.reset(g_key_file_get_string(settings, group, theme_key, nullptr));
            }
            if (!on) {
                on.reset(g_key_file_get_string(settings, group, switch_key, nullptr));
            }
        }
        g_key_file_free(settings);
    };
    take_from(g_get_user_config_dir());
    for (const char *const *system = g_get_system_config_dirs();
         (!theme || !on) && *system != nullptr; ++system) {
        take_from(*system);
    }
    Choice choice;
    choice.theme = named(std::move(theme));
    if (on) {
        choice.event_sounds = parse_boolean(on.get());
    }
    return choice;
}

bool on_plasma()
{
    const char *desktops = g_getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr) {
        return false;
    }
    gchar **names = g_strsplit(desktops, ":", -1);
    bool plasma = false;
    for (gchar **name = names; *name != nullptr; ++name) {
        plasma = plasma || g_ascii_strcasecmp(*name, "KDE") == 0;
    }
    g_strfreev(names);
    return plasma;
}

// The part of GIO that reads GSettings, loaded only here. Linked to the
// program, GIO and what it needs would be loaded at every start, some 2 ms
// before the call could begin; loaded here, in the child, that goes on while
// the server is being connected to. The types are GIO's own.
struct Gio {
    decltype(&g_settings_schema_source_get_default) schema_source_get_default;
    decltype(&g_settings_schema_source_lookup) schema_source_lookup;
    decltype(&g_settings_schema_has_key) schema_has_key;
    decltype(&g_settings_schema_unref) schema_unref;
    decltype(&g_settings_new_full) settings_new_full;
    decltype(&g_settings_get_value) settings_get_value;
    decltype(&g_object_unref) object_unref;
};

template <typename Function> bool find(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null where GIO cannot be loaded, which leaves GSettings out.
const Gio *load_gio()
{
    static Gio gio;
    void *library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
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

// The schema is looked up first: GSettings aborts on a schema that is not
// installed, and a system without GNOME's schemas is normal.
Choice from_gsettings()
{
    Choice choice;
    const Gio *gio = load_gio();
    GSettingsSchemaSource *source = gio != nullptr ? gio->schema_source_get_default() : nullptr;
    GSettingsSchema *schema =
        source != nullptr ? gio->schema_source_lookup(source, "org.gnome.desktop.sound", TRUE)
                          : nullptr;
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

} // namespace

DesktopSoundSettings read_desktop_sound_settings()
{
    if (on_plasma()) {
        Choice plasma = from_key_files("kdeglobals", "Sounds", "Theme", "Enable");
        if (plasma.made()) {
            return settle(std::move(plasma));
        }
    }
    Choice gnome = from_gsettings();
    if (!only_the_defaults(gnome)) {
        return settle(std::move(gnome));
    }
    return settle(from_key_files("gtk-3.0/settings.ini", "Settings", "gtk-sound-theme-name",
                                 "gtk-enable-event-sounds"));
}

} // namespace beepcheck::platform
