// SPDX-License-Identifier: MIT
//
// GTK 3's settings.ini, read as GTK reads it: GLib's key-file parser over
// each of GTK's files in turn, each value GTK can read taking the place of
// the one before. A file the parser rejects counts as missing; a value GTK
// cannot read (a boolean other than true, false, 1 or 0; a string that is
// not UTF-8, or has an escape the parser does not know) is passed over, and
// the one before it stands. A key is named as GObject names a property,
// "_" for "-", and where a file names a setting more than once the last of
// its keys counts.

#include "settings_readers.h"

#include <glib.h>

#include <utility>
#include <vector>

namespace beepcheck::platform {
namespace {

constexpr const char *group = "Settings";
constexpr const char *theme_setting = "gtk-sound-theme-name";
constexpr const char *switch_setting = "gtk-enable-event-sounds";

// Whether GTK takes the key for the setting's name, as GObject names a
// property: "_" for "-".
bool names(const char *key, const char *setting)
{
    for (; *key != '\0' && *setting != '\0'; ++key, ++setting) {
        if (*key != *setting && !(*key == '_' && *setting == '-')) {
            return false;
        }
    }
    return *key == *setting;
}

// The files GTK reads, the least important first: those of GTK itself, in
// its data folder and its configuration folder as Debian builds GTK 3,
// then those of the system's configuration folders in the order
// XDG_CONFIG_DIRS gives, so that the last listed counts most, and the
// user's last of all.
std::vector<GlibText> gtk_settings_files()
{
    std::vector<GlibText> files;
    files.emplace_back(g_strdup("/usr/share/gtk-3.0/settings.ini"));
    files.emplace_back(g_strdup("/etc/gtk-3.0/settings.ini"));
    for (const char *const *system = g_get_system_config_dirs(); *system != nullptr; ++system) {
        files.emplace_back(g_build_filename(*system, "gtk-3.0", "settings.ini", nullptr));
    }
    files.emplace_back(
        g_build_filename(g_get_user_config_dir(), "gtk-3.0", "settings.ini", nullptr));
    return files;
}

void read_sound_keys(GKeyFile *file, Choice &choice)
{
    const GlibStrings keys(g_key_file_get_keys(file, group, nullptr, nullptr));
    for (gchar **key = keys.get(); key != nullptr && *key != nullptr; ++key) {
        GError *error = nullptr;
        if (names(*key, theme_setting)) {
            GlibText theme(g_key_file_get_string(file, group, *key, &error));
            if (error == nullptr) {
                choice.theme = std::move(theme);
            }
        } else if (names(*key, switch_setting)) {
            const bool on = g_key_file_get_boolean(file, group, *key, &error) != FALSE;
            if (error == nullptr) {
                choice.event_sounds = on;
            }
        }
        if (error != nullptr) {
            g_error_free(error);
        }
    }
}

} // namespace

Choice from_gtk_settings_ini()
{
    Choice choice;
    for (const GlibText &path : gtk_settings_files()) {
        GKeyFile *file = g_key_file_new();
        if (g_key_file_load_from_file(file, path.get(), G_KEY_FILE_NONE, nullptr)) {
            read_sound_keys(file, choice);
        }
        g_key_file_free(file);
    }
    return choice;
}

} // namespace beepcheck::platform
