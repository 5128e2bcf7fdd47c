// SPDX-License-Identifier: MIT
//
// The sound settings of the desktops, written where each desktop keeps
// them, for a program whose configuration folder (XDG_CONFIG_HOME) is
// `config_home`.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {

// GNOME's sound schema, org.gnome.desktop.sound, compiled into `folder`,
// with a distribution's override of its default theme where one is given;
// the environment that points GSettings at it.
std::vector<std::string> install_sound_schema(const std::filesystem::path &folder,
                                              const std::string &distribution_theme = "");

// GSettings' backends: GLib's own key file, and dconf, which desktops use.
enum class GSettingsBackend { keyfile, dconf };

// Keys of the sound schema and their values in GVariant's text form, such
// as {"theme-name", "'ocean'"}.
using GSettingsKeys = std::vector<std::pair<std::string, std::string>>;

// Sets the keys in the backend's store under config_home; the environment
// that picks the backend. `work` is a folder for the dconf compiler's input.
std::vector<std::string> write_gsettings(GSettingsBackend backend,
                                         const std::filesystem::path &config_home,
                                         const GSettingsKeys &keys,
                                         const std::filesystem::path &work);

// The environment of a dconf that reads only the user's database, whatever
// system databases the machine has.
std::vector<std::string> dconf_user_database_only(const std::filesystem::path &work);

} // namespace beepcheck::test
