// SPDX-License-Identifier: MIT
//
// The sound settings of the desktops, written where each desktop keeps
// them, with the desktops' own tools and schemas, for a program whose
// configuration folder (XDG_CONFIG_HOME) is `config_home`.
#pragma once

#include "scratch_dir.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {

// The desktops' sound schemas, as Debian's packages install them.
constexpr const char *gnome_sound_schema = "org.gnome.desktop.sound";
constexpr const char *mate_sound_schema = "org.mate.sound";
constexpr const char *cinnamon_sound_schema = "org.cinnamon.desktop.sound";

// The schemas, copied from the system's and compiled into `folder`, with a
// distribution's override of GNOME's default theme where one is given, and
// the overrides given in the form of a .gschema.override file; the
// environment that points GSettings at them and at no other.
std::vector<std::string> install_schemas(const std::filesystem::path &folder,
                                         const std::vector<std::string> &schemas,
                                         const std::string &distribution_theme = "",
                                         const std::string &overrides = "");

// GSettings' backends: GLib's own key file, and dconf, which desktops use.
enum class GSettingsBackend { keyfile, dconf };

// Keys of a schema and their values in GVariant's text form, such as
// {"theme-name", "'ocean'"}.
using GSettingsKeys = std::vector<std::pair<std::string, std::string>>;

// Sets the keys with `gsettings set`, as a desktop's settings panel does, in
// the backend's store under config_home (dconf's through its service on a
// session bus of its own); the environment that reads them with that
// backend. `schemas` is what install_schemas gave.
std::vector<std::string> write_gsettings(GSettingsBackend backend, const std::string &schema,
                                         const GSettingsKeys &keys,
                                         const std::vector<std::string> &schemas,
                                         const std::filesystem::path &config_home,
                                         const ScratchDir &scratch);

// The environment of a dconf that reads only the user's database, whatever
// system databases the machine has.
std::vector<std::string> dconf_user_database_only(const ScratchDir &scratch);

// Xfce's folder of system defaults, where its packages install them.
constexpr const char *xfce_system_defaults = XFCE_SYSTEM_DEFAULTS;

// A property of an xfconf channel: its name, xfconf's type and the value.
struct XfconfProperty {
    std::string name; // such as "/Net/SoundThemeName"
    std::string type; // "string", "bool"
    std::string value;
};

// Sets the properties of the channel "xsettings" through the real xfconfd,
// on a session bus of its own, which keeps them in config_home over the
// defaults in system_config_dirs.
void write_xfconf(const std::vector<XfconfProperty> &properties,
                  const std::filesystem::path &config_home, const std::string &system_config_dirs,
                  const ScratchDir &scratch);

} // namespace beepcheck::test
