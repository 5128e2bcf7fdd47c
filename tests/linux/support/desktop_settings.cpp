// SPDX-License-Identifier: MIT

#include "desktop_settings.h"

#include "process.h"
#include "scratch_dir.h"

#include <stdexcept>

namespace beepcheck::test {
namespace {

constexpr const char *sound_schema_path = "org/gnome/desktop/sound";

// The keys of GNOME's sound schema that desktops read, with GNOME's own
// defaults.
constexpr const char *sound_schema = R"(<schemalist>
  <schema id="org.gnome.desktop.sound" path="/org/gnome/desktop/sound/">
    <key name="event-sounds" type="b">
      <default>true</default>
    </key>
    <key name="theme-name" type="s">
      <default>'freedesktop'</default>
    </key>
  </schema>
</schemalist>
)";

void run_checked(const Invocation &invocation)
{
    const Outcome outcome = run(invocation);
    if (outcome.exit_status != 0) {
        throw std::runtime_error(invocation.program + " failed: " + outcome.standard_error);
    }
}

std::string key_file(const GSettingsKeys &keys)
{
    std::string text = "[";
    text += sound_schema_path;
    text += "]\n";
    for (const auto &[key, value] : keys) {
        text += key;
        text += "=";
        text += value;
        text += "\n";
    }
    return text;
}

} // namespace

std::vector<std::string> install_sound_schema(const std::filesystem::path &folder,
                                              const std::string &distribution_theme)
{
    write_file(folder / "org.gnome.desktop.sound.gschema.xml", sound_schema);
    if (!distribution_theme.empty()) {
        write_file(folder / "10_distribution.gschema.override",
                   "[org.gnome.desktop.sound]\ntheme-name='" + distribution_theme + "'\n");
    }
    run_checked({GLIB_COMPILE_SCHEMAS_PROGRAM, {folder.string()}, {}});
    return {"GSETTINGS_SCHEMA_DIR=" + folder.string()};
}

std::vector<std::string> dconf_user_database_only(const std::filesystem::path &work)
{
    const std::filesystem::path profile = work / "dconf-profile";
    write_file(profile, "user-db:user\n");
    return {"GSETTINGS_BACKEND=dconf", "DCONF_PROFILE=" + profile.string()};
}

std::vector<std::string> write_gsettings(GSettingsBackend backend,
                                         const std::filesystem::path &config_home,
                                         const GSettingsKeys &keys,
                                         const std::filesystem::path &work)
{
    if (backend == GSettingsBackend::keyfile) {
        write_file(config_home / "glib-2.0/settings/keyfile", key_file(keys));
        return {"GSETTINGS_BACKEND=keyfile"};
    }
    // dconf's database is binary; its compiler makes it from key files,
    // without the dconf service that a desktop writes it through.
    const std::filesystem::path sources = work / "dconf-keyfiles";
    write_file(sources / "sound", key_file(keys));
    std::filesystem::create_directories(config_home / "dconf");
    run_checked(
        {DCONF_PROGRAM, {"compile", (config_home / "dconf/user").string(), sources.string()}, {}});
    return dconf_user_database_only(work);
}

} // namespace beepcheck::test
