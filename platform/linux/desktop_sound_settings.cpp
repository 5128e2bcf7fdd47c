// SPDX-License-Identifier: MIT
//
// Where the desktops keep the user's sound theme and event-sound switch.
// Plasma keeps them in kdeglobals. GNOME, and the desktops built on it, in
// GSettings, whose backend (dconf) and distribution defaults only GIO knows.
// The other GTK desktops write GTK's settings.ini, which GSettings also
// stands behind on GNOME: a GSettings that says no more than the XDG
// defaults leaves the choice to it.

#include "desktop_sound_settings.h"

#include <gio/gio.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::platform {
namespace {

// What one of those places says; either part may be missing.
struct Choice {
    std::optional<std::string> theme;
    std::optional<bool> event_sounds;

    bool made() const { return theme || event_sounds; }
};

DesktopSoundSettings settle(const Choice &choice)
{
    DesktopSoundSettings settings;
    settings.theme = choice.theme.value_or(settings.theme);
    settings.event_sounds = choice.event_sounds.value_or(settings.event_sounds);
    return settings;
}

// The booleans of GLib's key files and those KDE's configuration adds.
std::optional<bool> parse_boolean(const std::string &text)
{
    for (const char *yes : {"true", "1", "yes", "on"}) {
        if (g_ascii_strcasecmp(text.c_str(), yes) == 0) {
            return true;
        }
    }
    for (const char *no : {"false", "0", "no", "off"}) {
        if (g_ascii_strcasecmp(text.c_str(), no) == 0) {
            return false;
        }
    }
    return std::nullopt;
}

// The key's value in the first of the user's and then the system's
// configuration folders whose copy of the file has it, as both Plasma and
// GTK look a setting up. A file that does not parse counts as missing.
std::optional<std::string> configured(const char *file, const char *group, const char *key)
{
    std::vector<const char *> folders{g_get_user_config_dir()};
    for (const char *const *system = g_get_system_config_dirs(); *system != nullptr; ++system) {
        folders.push_back(*system);
    }
    std::optional<std::string> value;
    for (const char *folder : folders) {
        gchar *path = g_build_filename(folder, file, nullptr);
        GKeyFile *settings = g_key_file_new();
        if (g_key_file_load_from_file(settings, path, G_KEY_FILE_NONE, nullptr)) {
            gchar *text = g_key_file_get_string(settings, group, key, nullptr);
            if (text != nullptr) {
                value = text;
            }
            g_free(text);
        }
        g_key_file_free(settings);
        g_free(path);
        if (value) {
            break;
        }
    }
    return value;
}

Choice from_key_files(const char *file, const char *group, const char *theme_key,
                      const char *switch_key)
{
    Choice choice;
    std::optional<std::string> theme = configured(file, group, theme_key);
    if (theme && !theme->empty()) {
        choice.theme = std::move(theme);
    }
    if (const std::optional<std::string> on = configured(file, group, switch_key)) {
        choice.event_sounds = parse_boolean(*on);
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

// The schema is looked up first: GSettings aborts on a schema that is not
// installed, and on a key it lacks or of another type, and a system without
// GNOME's schemas is normal.
Choice from_gsettings()
{
    Choice choice;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source != nullptr ? g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE)
                          : nullptr;
    if (schema == nullptr) {
        return choice;
    }
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    const auto value_of = [&](const char *key, const GVariantType *type) -> GVariant * {
        if (!g_settings_schema_has_key(schema, key)) {
            return nullptr;
        }
        GVariant *value = g_settings_get_value(settings, key);
        if (!g_variant_is_of_type(value, type)) {
            g_variant_unref(value);
            return nullptr;
        }
        return value;
    };
    if (GVariant *theme = value_of("theme-name", G_VARIANT_TYPE_STRING)) {
        const std::string name = g_variant_get_string(theme, nullptr);
        if (!name.empty()) {
            choice.theme = name;
        }
        g_variant_unref(theme);
    }
    if (GVariant *on = value_of("event-sounds", G_VARIANT_TYPE_BOOLEAN)) {
        choice.event_sounds = g_variant_get_boolean(on) != FALSE;
        g_variant_unref(on);
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return choice;
}

bool only_the_defaults(const Choice &choice)
{
    const DesktopSoundSettings defaults;
    return choice.theme.value_or(defaults.theme) == defaults.theme &&
           choice.event_sounds.value_or(defaults.event_sounds) == defaults.event_sounds;
}

} // namespace

DesktopSoundSettings read_desktop_sound_settings()
{
    if (on_plasma()) {
        const Choice plasma = from_key_files("kdeglobals", "Sounds", "Theme", "Enable");
        if (plasma.made()) {
            return settle(plasma);
        }
    }
    const Choice gnome = from_gsettings();
    if (!only_the_defaults(gnome)) {
        return settle(gnome);
    }
    return settle(from_key_files("gtk-3.0/settings.ini", "Settings", "gtk-sound-theme-name",
                                 "gtk-enable-event-sounds"));
}

} // namespace beepcheck::platform
