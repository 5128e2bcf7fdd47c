// SPDX-License-Identifier: MIT
//
// beepcheck plays the sound theme the user's desktop has chosen, and nothing
// where the user has turned event sounds off, reading the choice where each
// desktop keeps it: the real GSettings backends, Plasma's and GTK's key
// files. Two themes whose warnings differ in pitch tell which one played.

#include "linux_layer.h"
#include "support/desktop_settings.h"
#include "support/late_answering_proxy.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/settings_oracles.h"
#include "support/sound_analysis.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"
#include "support/wayland_compositor.h"
#include "support/x11_display.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Declared ahead because the two types need each other: a row's arrange takes the fixture by
// reference, and the fixture's base class takes the row as its parameter.
class DesktopSettings;

// One row: what the user has set and what must then be heard. The last two members have defaults,
// so a row that stops after arrange expects the default theme's warning and no comparison with
// GTK.
struct SettingsCase {
    std::string name;
    // Runs after both themes are installed and before the program's invocation is built, so
    // variables it adds still reach the program. It is a std::function, not a plain function
    // pointer, because some rows capture the path they try to escape by.
    std::function<void(DesktopSettings &test)> arrange;
    // The pitch of the theme whose warning must play; none: event sounds
    // are off, and nothing may play.
    std::optional<double> pitch = default_theme_pitch;
    // Whether a GTK program on the test's display plays the same, as it
    // does where the display's XSETTINGS decide.
    bool as_gtk_plays = false;
};

// Its name, in GoogleTest's messages.
void PrintTo(const SettingsCase &row, std::ostream *os)
{
    *os << row.name;
}

class DesktopSettings : public LinuxLayer,
                        public ::testing::WithParamInterface<std::tuple<Server, SettingsCase>> {
public:
    // For the arrangements.
    using LinuxLayer::config_home;
    using LinuxLayer::scratch;

    // Appends and does not look for an earlier entry of the same name, so a name can stand in the
    // list twice: distant_xsettings adds DISPLAY for the near display and then for the distant
    // one.
    void add(const std::vector<std::string> &variables)
    {
        environment.insert(environment.end(), variables.begin(), variables.end());
    }

    // The desktops' real sound schemas.
    void schema(const std::string &distribution_theme = "")
    {
        // The schemas of all three desktops go in together, so a row for one desktop also shows
        // that the program picks the right one among them. A row that calls only this, with no key
        // written, leaves the schemas' defaults to decide.
        schemas = install_schemas(scratch.folder("schemas"),
                                  {gnome_sound_schema, mate_sound_schema, cinnamon_sound_schema},
                                  distribution_theme);
        // The same variables serve twice: here for the program, and from the member for
        // write_gsettings, which writes keys against these schemas.
        add(schemas);
    }

    // Values are given in GVariant's text form, so a string carries its own single quotes and a
    // boolean is the bare word false. With no keys at all the backend is set up but the user has
    // chosen nothing, which is a case of its own in the rows.
    void gsettings(GSettingsBackend backend, const GSettingsKeys &keys,
                   const std::string &of_schema = gnome_sound_schema)
    {
        // Schemas a row has already installed are kept. A row that wants a distribution's theme
        // has to call schema() with it first, since the call here passes none.
        if (schemas.empty()) {
            schema();
        }
        add(write_gsettings(backend, of_schema, keys, schemas, config_home(), scratch));
    }

    // Takes the file's text as it is, so rows can hand over flags, stray lines or garbage. It also
    // makes the session a Plasma one; a row that wants the file without Plasma, or a FIFO in its
    // place, does not use this.
    void plasma_settings(const std::string &text)
    {
        add({"XDG_CURRENT_DESKTOP=KDE"});
        write_file(config_home() / "kdeglobals", text);
    }

    // An empty folder stands for the user's config home. That cannot be the default argument
    // itself, because config_home() is a member of the object and a default argument has no object
    // to call it on.
    void gtk_settings(const std::string &text,
                      const std::filesystem::path &folder = std::filesystem::path())
    {
        write_file((folder.empty() ? config_home() : folder) / "gtk-3.0/settings.ini", text);
    }

    // The folder that stands for the system's in XDG_CONFIG_DIRS. This gives the path alone; the
    // file written into it makes the folders. An Xfce row replaces the variable with the folder of
    // Xfce's defaults.
    std::filesystem::path system_config_folder() const { return scratch.path() / "config-dirs"; }

    void desktop(const std::string &name) { add({"XDG_CURRENT_DESKTOP=" + name}); }

    // Xfce's settings, as its settings panel writes them, over the defaults
    // Xfce ships.
    void xfce_settings(const std::vector<XfconfProperty> &properties,
                       const std::string &system_defaults = xfce_system_defaults)
    {
        desktop("XFCE");
        add({"XDG_CONFIG_DIRS=" + system_defaults});
        // Without properties no file of the user's is written, so the shipped defaults alone
        // answer. That is how xfce_shipped_defaults gets its silence.
        if (!properties.empty()) {
            write_xfconf(properties, config_home(), system_defaults, scratch);
        }
    }

    // Xfce's shipped defaults, with the one for event sounds locked by an
    // administrator.
    std::string xfce_defaults_with_event_sounds_locked()
    {
        // The channel's path below a config folder. The same relative path is read from the
        // shipped defaults and written below the new folder, so the copy can stand in for the
        // original in XDG_CONFIG_DIRS.
        const std::string channel = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
        std::string defaults = read_file(std::filesystem::path(xfce_system_defaults) / channel);
        const std::string property = R"(name="EnableEventSounds" type="bool" value="false")";
        // The lock goes in as one more attribute, right after value="false" and inside the same
        // element, so the default stays off and is now locked as well.
        defaults.insert(defaults.find(property) + property.size(), R"( locked="*")");
        const std::filesystem::path folder = scratch.folder("locked-xfce");
        write_file(folder / channel, defaults);
        return folder.string();
    }

    // An X11 display of the test's own, which the program and a GTK program
    // beside it are on.
    PrivateDisplay &display()
    {
        // The display starts at the first call and DISPLAY is added with it; later calls return
        // the same one. A row may call this by itself to get a display on which no settings
        // manager runs.
        if (!display_) {
            display_.emplace(scratch);
            add({"DISPLAY=" + display_->name()});
        }
        return *display_;
    }

    void xsettings(const std::string &configuration)
    {
        // display() has to come first, as it both starts the server that xsettingsd will serve and
        // adds DISPLAY for the program.
        display().serve_with_xsettingsd(configuration);
    }

    void display_that_never_answers()
    {
        hung_display_.emplace("hung");
        add({"DISPLAY=" + hung_display_->name()});
    }

    // A display that says its XSETTINGS property is longer than the bytes
    // it sends, which are these.
    void display_that_lies(const std::string &property)
    {
        lying_display_.emplace(property);
        add({"DISPLAY=" + lying_display_->name()});
    }

    // The display's XSETTINGS from xsettingsd, a round trip away.
    void distant_xsettings(const std::string &configuration, std::chrono::milliseconds round_trip)
    {
        // The near display and its manager have to be there before the distant one is built on top
        // of them. The distant display's name is added after the near one's, so the program's
        // requests go the long way round.
        xsettings(configuration);
        distant_display_.emplace(display(), round_trip);
        add({"DISPLAY=" + distant_display_->name()});
    }

    // A Wayland session of the test's own: a headless weston in the
    // program's runtime folder, where GTK looks for the compositor.
    void wayland_session() { compositor_.emplace(scratch.folder("run"), "wayland-0"); }

    // A socket at the Wayland name that is no compositor, of the kind
    // NotACompositor names.
    void not_a_compositor(const std::string &kind)
    {
        not_a_compositor_.emplace(scratch.folder("run"), "wayland-0", kind);
    }

    // Xfce's channel file in the folder, as hands leave it, the channel's
    // element with the attributes given beside its name and version.
    static void xfce_channel(const std::filesystem::path &folder, const std::string &properties,
                             const std::string &channel_attributes = "")
    {
        write_file(folder / "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<channel name=\"xsettings\" version=\"1.0\"" +
                       channel_attributes + ">\n  <property name=\"Net\" type=\"empty\">\n" +
                       properties + "  </property>\n</channel>\n");
    }

    // The user's, over Xfce's shipped defaults.
    void xfce_channel_file(const std::string &properties)
    {
        desktop("XFCE");
        add({std::string("XDG_CONFIG_DIRS=") + xfce_system_defaults});
        xfce_channel(config_home(), properties);
    }

    // Variables for the program as NAME=value, in the order they were added.
    std::vector<std::string> environment;
    // The variables that lead to the installed schemas. Empty means none are installed yet, which
    // is what gsettings() tests.
    std::vector<std::string> schemas;

private:
    std::optional<WaylandCompositor> compositor_;
    std::optional<NotACompositor> not_a_compositor_;
    std::optional<PrivateDisplay> display_;
    std::optional<NotADisplay> hung_display_;
    std::optional<LyingDisplay> lying_display_;
    std::optional<DistantDisplay> distant_display_;
};

// The theme's name as GVariant text, quotes included, for the GSettings rows. The key files and
// XSETTINGS take the bare name.
const std::string other_theme_name = std::string("'") + other_theme + "'";

std::vector<SettingsCase> settings_cases()
{
    return {
        {"nothing_set", [](DesktopSettings &) {}, default_theme_pitch},
        {"gsettings_keyfile_theme",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::keyfile, {{"theme-name", other_theme_name}});
         },
         other_theme_pitch},
        {"gsettings_dconf_theme",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}});
         },
         other_theme_pitch},
        {"gsettings_event_sounds_off",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
         },
         std::nullopt},
        {"gsettings_distribution_default",
         [](DesktopSettings &test) {
             test.schema(other_theme);
             test.add(dconf_user_database_only(test.scratch));
         },
         other_theme_pitch},
        {"gsettings_schema_not_installed",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::keyfile, {{"theme-name", other_theme_name}});
             std::filesystem::remove_all(test.scratch.path() / "schemas");
         },
         default_theme_pitch},
        {"gsettings_unknown_theme",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", "'no-such-theme'"}});
         },
         default_theme_pitch},
        // Plasma's choice comes first on Plasma, and only there.
        {"plasma_before_gsettings",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
             test.plasma_settings(std::string("[Sounds]\nTheme=") + other_theme + "\n");
         },
         other_theme_pitch},
        {"kdeglobals_outside_plasma",
         [](DesktopSettings &test) {
             write_file(test.config_home() / "kdeglobals",
                        std::string("[Sounds]\nTheme=") + other_theme + "\n");
         },
         default_theme_pitch},
        {"gtk_settings_ini_theme",
         [](DesktopSettings &test) {
             test.gtk_settings(std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                               "\n");
         },
         other_theme_pitch},
        {"gtk_settings_ini_event_sounds_off",
         [](DesktopSettings &test) {
             test.gtk_settings("[Settings]\ngtk-enable-event-sounds=0\n");
         },
         std::nullopt},
        {"gtk_settings_ini_of_the_system",
         [](DesktopSettings &test) {
             test.gtk_settings(std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                                   "\n",
                               test.system_config_folder());
         },
         other_theme_pitch},
        // GSettings that says no more than the defaults leaves the choice to
        // settings.ini; one that chooses does not.
        {"gsettings_defaults_then_gtk_settings_ini",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {});
             test.gtk_settings(std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                               "\n");
         },
         other_theme_pitch},
        {"gsettings_before_gtk_settings_ini",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
             test.gtk_settings(std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                               "\n");
         },
         std::nullopt},
        // settings.ini as GTK reads it: of the system's folders, the last
        // listed counts most; a value GTK cannot read leaves the one under
        // it; "_" in a key's name is "-".
        {"gtk_settings_ini_last_system_folder_counts_most",
         [](DesktopSettings &test) {
             const std::filesystem::path first = test.scratch.folder("first-config-dir");
             const std::filesystem::path last = test.scratch.folder("last-config-dir");
             test.add({"XDG_CONFIG_DIRS=" + first.string() + ":" + last.string()});
             test.gtk_settings("[Settings]\ngtk-sound-theme-name=no-such-theme\n", first);
             test.gtk_settings(
                 std::string("[Settings]\ngtk-sound-theme-name=") + other_theme + "\n", last);
         },
         other_theme_pitch},
        {"gtk_settings_ini_unreadable_switch_leaves_the_one_under_it",
         [](DesktopSettings &test) {
             test.gtk_settings("[Settings]\ngtk-enable-event-sounds=false\n",
                               test.system_config_folder());
             test.gtk_settings("[Settings]\ngtk-enable-event-sounds=yes\n");
         },
         std::nullopt},
        {"gtk_settings_ini_key_with_underscores",
         [](DesktopSettings &test) {
             test.gtk_settings("[Settings]\ngtk_enable_event_sounds=false\n");
         },
         std::nullopt},
        // A GTK program that opens Wayland reads GNOME's GSettings there,
        // though DISPLAY names a display whose manager says otherwise.
        {"wayland_session_reads_gsettings_over_xsettings",
         [](DesktopSettings &test) {
             test.xsettings(std::string("Net/SoundThemeName \"") + other_theme +
                            "\"\nNet/EnableEventSounds 1\n");
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
             test.wayland_session();
         },
         std::nullopt},
        // GTK takes Wayland only once a compositor has answered: at a
        // socket that closes the connection, it opens X11, and the
        // display's settings count.
        {"wayland_socket_that_is_no_compositor",
         [](DesktopSettings &test) {
             test.xsettings("Net/EnableEventSounds 0\n");
             test.gsettings(GSettingsBackend::dconf,
                            {{"theme-name", other_theme_name}, {"event-sounds", "true"}});
             test.not_a_compositor("closing");
         },
         std::nullopt, true},
        // Desktops are named as GLib matches them, case and all.
        {"desktop_named_in_another_case",
         [](DesktopSettings &test) {
             test.desktop("mate");
             test.schema();
         },
         default_theme_pitch},
        // Each desktop's own store, and its defaults, which its own dialogs
        // play by: event sounds are off on a fresh MATE, Cinnamon or Xfce.
        {"mate_theme",
         [](DesktopSettings &test) {
             test.desktop("MATE");
             test.gsettings(GSettingsBackend::keyfile,
                            {{"theme-name", other_theme_name}, {"event-sounds", "true"}},
                            mate_sound_schema);
         },
         other_theme_pitch},
        {"mate_defaults",
         [](DesktopSettings &test) {
             test.desktop("MATE");
             test.schema();
         },
         std::nullopt},
        {"mate_store_not_gnomes",
         [](DesktopSettings &test) {
             test.desktop("MATE");
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}},
                            gnome_sound_schema);
         },
         std::nullopt},
        {"cinnamon_theme",
         [](DesktopSettings &test) {
             test.desktop("X-Cinnamon");
             test.gsettings(GSettingsBackend::dconf,
                            {{"theme-name", other_theme_name}, {"event-sounds", "true"}},
                            cinnamon_sound_schema);
         },
         other_theme_pitch},
        {"cinnamon_defaults",
         [](DesktopSettings &test) {
             test.desktop("X-Cinnamon");
             test.schema();
         },
         std::nullopt},
        {"xfce_theme",
         [](DesktopSettings &test) {
             test.xfce_settings({{"/Net/SoundThemeName", "string", other_theme},
                                 {"/Net/EnableEventSounds", "bool", "true"}});
         },
         other_theme_pitch},
        // The first desktop XDG_CURRENT_DESKTOP names decides.
        {"first_desktop_listed",
         [](DesktopSettings &test) {
             test.schema();
             test.xfce_settings({{"/Net/SoundThemeName", "string", other_theme},
                                 {"/Net/EnableEventSounds", "bool", "true"}});
             test.desktop("XFCE:MATE");
         },
         other_theme_pitch},
        // xfconfd 4.18 answers the user's value over a system's locked one,
        // and so does the program.
        {"xfce_system_lock_passed_over_as_xfconfd_does",
         [](DesktopSettings &test) {
             test.xfce_settings({{"/Net/SoundThemeName", "string", other_theme},
                                 {"/Net/EnableEventSounds", "bool", "true"}},
                                test.xfce_defaults_with_event_sounds_locked());
         },
         other_theme_pitch},
        {"xfce_shipped_defaults", [](DesktopSettings &test) { test.xfce_settings({}); },
         std::nullopt},
        // xfconfd reads a bool that is not exactly "true" as false, and
        // stops reading the file there: the theme after it is not read.
        {"xfce_switch_not_exactly_true",
         [](DesktopSettings &test) {
             test.xfce_channel_file(
                 "    <property name=\"EnableEventSounds\" type=\"bool\" value=\"TRUE\"/>\n"
                 "    <property name=\"SoundThemeName\" type=\"string\" value=\"" +
                 std::string(other_theme) + "\"/>\n");
         },
         std::nullopt},
        // A file that xfconfd gives up part way counts up to there.
        {"xfce_file_broken_part_way",
         [](DesktopSettings &test) {
             test.xfce_channel_file(
                 "    <property name=\"EnableEventSounds\" type=\"bool\" value=\"true\"/>\n"
                 "    <property name=\"SoundThemeName\" type=\"string\" value=\"" +
                 std::string(other_theme) + "\"/>\n    <property name=");
         },
         other_theme_pitch},
        // What every GTK program on the display plays by, whatever else says.
        {"xsettings_theme",
         [](DesktopSettings &test) {
             test.xsettings(std::string("Net/SoundThemeName \"") + other_theme +
                            "\"\nNet/EnableEventSounds 1\n");
         },
         other_theme_pitch, true},
        {"xsettings_event_sounds_off",
         [](DesktopSettings &test) { test.xsettings("Net/EnableEventSounds 0\n"); }, std::nullopt,
         true},
        {"xsettings_over_a_stale_gtk_settings_ini",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {});
             test.gtk_settings(std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                               "\n");
             test.xsettings("Net/SoundThemeName \"freedesktop\"\n");
         },
         default_theme_pitch, true},
        {"xsettings_before_the_desktops_store",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf,
                            {{"theme-name", "'freedesktop'"}, {"event-sounds", "true"}});
             test.xsettings(std::string("Net/SoundThemeName \"") + other_theme +
                            "\"\nNet/EnableEventSounds 1\n");
         },
         other_theme_pitch, true},
        // Key by key: a manager that publishes only the theme leaves the
        // switch to what lies under it, as GTK does.
        {"xsettings_theme_over_a_gtk_settings_ini_that_turns_sounds_off",
         [](DesktopSettings &test) {
             test.gtk_settings("[Settings]\ngtk-enable-event-sounds=0\n");
             test.xsettings(std::string("Net/SoundThemeName \"") + other_theme + "\"\n");
         },
         std::nullopt, true},
        // Where the manager does not say, the desktop's store comes before
        // settings.ini, though GTK would go by settings.ini: a settings
        // daemon that has not started does not turn the user's "off" into
        // a sound.
        {"desktops_store_where_the_manager_does_not_say",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
             test.xsettings(std::string("Net/SoundThemeName \"") + other_theme + "\"\n");
         },
         std::nullopt},
        {"display_without_a_manager",
         [](DesktopSettings &test) {
             test.display();
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}});
         },
         other_theme_pitch},
        // A display that does not answer costs only its own settings.
        {"display_never_answers_with_the_store_off",
         [](DesktopSettings &test) {
             test.display_that_never_answers();
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
         },
         std::nullopt},
        // A display far away, as over a network, answers in time.
        {"distant_display_with_event_sounds_off",
         [](DesktopSettings &test) { test.distant_xsettings("Net/EnableEventSounds 0\n", 100ms); },
         std::nullopt},
    };
}

std::vector<SettingsCase> malformed_settings_cases()
{
    const std::string escape = std::string("../sounds/") + other_theme;
    const std::string sounds_on = "    <property name=\"SoundThemeName\" type=\"string\" value=\"" +
                                  std::string(other_theme) +
                                  "\"/>\n"
                                  "    <property name=\"EnableEventSounds\" type=\"bool\" "
                                  "value=\"true\"/>\n";
    return {
        // xfconfd gives a file up at an attribute it does not know, and
        // Xfce's shipped "off" stands.
        {"xfce_unknown_attribute",
         [](DesktopSettings &test) {
             test.xfce_channel_file("    <property name=\"EnableEventSounds\" type=\"bool\" "
                                    "value=\"true\" note=\"on\"/>\n");
         },
         std::nullopt},
        // xfconfd passes over a relative folder of XDG_CONFIG_DIRS.
        {"xfce_relative_system_folder",
         [sounds_on](DesktopSettings &test) {
             const std::filesystem::path folder = test.scratch.folder("relative-xfce");
             DesktopSettings::xfce_channel(folder, sounds_on);
             test.xfce_channel_file("");
             test.add({"XDG_CONFIG_DIRS=" + std::filesystem::relative(folder).string() + ":" +
                       xfce_system_defaults});
         },
         std::nullopt},
        // A system's lock of the whole channel keeps the user's file out.
        {"xfce_channel_locked_by_the_administrator",
         [sounds_on](DesktopSettings &test) {
             const std::filesystem::path folder = test.scratch.folder("locked-channel");
             DesktopSettings::xfce_channel(
                 folder,
                 "    <property name=\"EnableEventSounds\" type=\"bool\" value=\"false\"/>\n",
                 std::string(" locked=\"") + getpwuid(geteuid())->pw_name + "\"");
             test.xfce_channel_file(sounds_on);
             test.add({"XDG_CONFIG_DIRS=" + folder.string() + ":" + xfce_system_defaults});
         },
         std::nullopt},
        {"garbage_kdeglobals",
         [](DesktopSettings &test) { test.plasma_settings("\x01\x02 [Sounds\nTheme\n=\n"); },
         default_theme_pitch},
        {"garbage_gtk_settings_ini",
         [](DesktopSettings &test) { test.gtk_settings("[Settings\n\x7f=\n"); },
         default_theme_pitch},
        {"corrupt_dconf_database",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}});
             write_file(test.config_home() / "dconf/user",
                        std::string("GVariant\0\0\0\0garbage", 19));
         },
         default_theme_pitch},
        {"schema_that_does_not_parse",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}});
             write_file(test.scratch.path() / "schemas/gschemas.compiled",
                        "GVariant and then nothing a schema would hold");
         },
         default_theme_pitch},
        // An XSETTINGS property that is not well formed to its end counts as
        // missing; one in either byte order, with settings of each type, is
        // read.
        {"xsettings_most_significant_byte_first",
         [](DesktopSettings &test) {
             test.display().serve_property(xsettings_property(
                 true, {{"Gtk/CursorThemeSize", XSetting::Type::integer, 24},
                        {"Net/SoundThemeName", XSetting::Type::string, 0, other_theme},
                        {"Gtk/ColorScheme", XSetting::Type::colour},
                        {"Net/EnableEventSounds", XSetting::Type::integer, 1}}));
         },
         other_theme_pitch},
        {"xsettings_cut_short",
         [](DesktopSettings &test) {
             const std::string whole = xsettings_property(
                 false, {{"Net/SoundThemeName", XSetting::Type::string, 0, other_theme},
                         {"Net/EnableEventSounds", XSetting::Type::integer, 0}});
             test.display().serve_property(whole.substr(0, whole.size() - 2));
         },
         default_theme_pitch},
        {"xsettings_name_longer_than_the_property",
         [](DesktopSettings &test) {
             std::string property = xsettings_property(
                 false, {{"Net/SoundThemeName", XSetting::Type::string, 0, other_theme}});
             property[14] = '\xff'; // the name's length, past the end
             test.display().serve_property(property);
         },
         default_theme_pitch},
        {"xsettings_of_an_unknown_type",
         [](DesktopSettings &test) {
             std::string property = xsettings_property(
                 false, {{"Gtk/Unknown", XSetting::Type::integer, 5},
                         {"Net/SoundThemeName", XSetting::Type::string, 0, other_theme}});
             property[12] = '\x07';
             test.display().serve_property(property);
         },
         default_theme_pitch},
        {"xsettings_of_an_unknown_byte_order",
         [](DesktopSettings &test) {
             std::string property = xsettings_property(
                 false, {{"Net/SoundThemeName", XSetting::Type::string, 0, other_theme}});
             property[0] = '\x02';
             test.display().serve_property(property);
         },
         default_theme_pitch},
        // As GTK reads a property: one of GTK's settings given twice voids
        // it, whichever it is, and a name is read to its first NUL byte.
        {"xsettings_switch_given_twice",
         [](DesktopSettings &test) {
             test.display().serve_property(xsettings_property(
                 false, {{"Net/EnableEventSounds", XSetting::Type::integer, 1},
                         {"Net/EnableEventSounds", XSetting::Type::integer, 0}}));
         },
         default_theme_pitch, true},
        {"xsettings_another_gtk_setting_given_twice",
         [](DesktopSettings &test) {
             test.display().serve_property(xsettings_property(
                 false, {{"Net/SoundThemeName", XSetting::Type::string, 0, other_theme},
                         {"Gtk/FontName", XSetting::Type::string, 0, "Sans 10"},
                         {"Gtk/FontName", XSetting::Type::string, 0, "Sans 12"}}));
         },
         default_theme_pitch, true},
        {"xsettings_unknown_setting_given_twice",
         [](DesktopSettings &test) {
             test.display().serve_property(xsettings_property(
                 false, {{"Net/SoundThemeName", XSetting::Type::string, 0, other_theme},
                         {"Beepcheck/Unknown", XSetting::Type::integer, 1},
                         {"Beepcheck/Unknown", XSetting::Type::integer, 2}}));
         },
         other_theme_pitch, true},
        {"xsettings_name_with_a_nul",
         [](DesktopSettings &test) {
             test.display().serve_property(xsettings_property(
                 false, {{"Net/EnableEventSounds\0x"s, XSetting::Type::integer, 0}}));
         },
         std::nullopt, true},
        // The property is no longer than the reply that brings it.
        {"xsettings_longer_than_its_reply",
         [](DesktopSettings &test) {
             test.display_that_lies(xsettings_property(false, {}).substr(0, 8) +
                                    std::string("\x01\x00\x00\x00", 4));
             test.gsettings(GSettingsBackend::dconf, {{"event-sounds", "false"}});
         },
         std::nullopt},
        // A theme's name names a folder: one that leads out of the themes'
        // folder falls back to the XDG default theme, from any source.
        {"theme_out_of_the_folder_from_kdeglobals",
         [escape](DesktopSettings &test) {
             test.plasma_settings("[Sounds]\nTheme=" + escape + "\n");
         },
         default_theme_pitch},
        {"theme_out_of_the_folder_from_xsettings",
         [escape](DesktopSettings &test) {
             test.xsettings("Net/SoundThemeName \"" + escape + "\"\n");
         },
         default_theme_pitch},
        {"theme_out_of_the_folder_from_gsettings",
         [escape](DesktopSettings &test) {
             test.desktop("MATE");
             test.gsettings(GSettingsBackend::keyfile,
                            {{"theme-name", "'" + escape + "'"}, {"event-sounds", "true"}},
                            mate_sound_schema);
         },
         default_theme_pitch},
        {"theme_out_of_the_folder_from_xfconf",
         [escape](DesktopSettings &test) {
             test.xfce_settings({{"/Net/SoundThemeName", "string", escape},
                                 {"/Net/EnableEventSounds", "bool", "true"}});
         },
         default_theme_pitch},
        {"theme_out_of_the_folder_from_gtk_settings_ini",
         [escape](DesktopSettings &test) {
             test.gtk_settings("[Settings]\ngtk-sound-theme-name=" + escape + "\n");
         },
         default_theme_pitch},
        {"theme_named_dot_dot",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", "'..'"}});
         },
         default_theme_pitch},
        {"theme_named_dot",
         [](DesktopSettings &test) { test.gtk_settings("[Settings]\ngtk-sound-theme-name=.\n"); },
         default_theme_pitch},
    };
}

// Both themes are installed with warnings of equal length, the row's settings are made, and the
// program is run once while its sound is recorded. The recording then tells which theme played,
// and the server's cache tells which file it came from.
TEST_P(DesktopSettings, PlayTheThemeTheUserChoseOrNothing)
{
    const auto &[server, settings] = GetParam();
    const double seconds = 0.5;
    // The default theme's warning, at the default pitch. Both themes are there in every row, so
    // hearing the default one is a choice of the program's and not for lack of the other.
    add(own_theme({{"dialog-warning", seconds}}));
    add(own_theme({{"dialog-warning", seconds, SoundFile::tone, other_theme_pitch}}, other_theme));
    // Has to come before beepcheck() below, which takes the environment as it stands at that
    // moment.
    settings.arrange(*this);

    // The program gets a terminal in the foreground so that a bell written there would show up in
    // the outcome.
    const auto [outcome, recording] =
        run_recorded(beepcheck(server, Terminal::foreground, environment));

    // The verdict is the same with event sounds off: playing nothing is then the right result, not
    // a failure.
    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "") << "a request with event sounds off plays nothing";
    // Taken before the GTK part removes the sample, and kept as text so that a failed check can
    // show it.
    const std::string cache = live_server().pactl({"list", "samples"});
    if (settings.pitch) {
        EXPECT_NEAR(audible_seconds(recording), seconds, 0.1);
        // The pitch may be off by 3 percent either way; for a tone of 1000 Hz that would be 970 to
        // 1030.
        EXPECT_NEAR(pitch_of(recording), *settings.pitch, *settings.pitch * 0.03);
        // The cached sample is the chosen theme's file, as the desktop's
        // own dialogs would cache it.
        const std::string theme =
            *settings.pitch == other_theme_pitch ? other_theme : default_theme;
        // The path is matched from the themes' folder to the closing quote that pactl prints, so
        // another theme's file, or a longer name, does not pass.
        EXPECT_NE(cache.find("/sounds/" + theme + "/stereo/dialog-warning.wav\""),
                  std::string::npos)
            << cache;
    } else {
        EXPECT_EQ(audible_seconds(recording), 0.0);
        // Silence alone would not be enough: a sample that was uploaded and then not played would
        // still show up here.
        EXPECT_EQ(cached_samples(), "") << cache;
    }
    // Comes last because it changes the server's cache and makes a second recording; the checks on
    // the program's own run are done by then.
    if (settings.as_gtk_plays) {
        // A GTK program on the same display plays what the display's
        // settings say, and so the same theme, or nothing.
        live_server().ask({"remove-sample", "dialog-warning"});
        Invocation gtk_program{CANBERRA_GTK_PLAY_PROGRAM, {"--id=dialog-warning"}, {}};
        // The environment is borrowed from an invocation of beepcheck that is not run, so GTK sees
        // the same display, settings files and sound server as the program did.
        gtk_program.environment = beepcheck(server, Terminal::none, environment).environment;
        const Recording heard = run_recorded(gtk_program).recording;
        if (settings.pitch) {
            EXPECT_NEAR(pitch_of(heard), *settings.pitch, *settings.pitch * 0.03)
                << "not what GTK plays on the display";
        } else {
            EXPECT_EQ(audible_seconds(heard), 0.0) << "GTK plays nothing on the display";
        }
    }
}

// Gives names such as the server's followed by _nothing_set. GoogleTest accepts letters, digits
// and underscores here and wants each name once in a suite, so the rows' names have to keep to
// that. It is generic because GoogleTest hands it an info object typed by the parameter.
const auto case_name = [](const auto &info) {
    return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
};

INSTANTIATE_TEST_SUITE_P(Settings, DesktopSettings,
                         ::testing::Combine(::testing::ValuesIn(live_servers),
                                            ::testing::ValuesIn(settings_cases())),
                         case_name);

// The server plays no part in how a malformed file is read, so these run
// on one; the generated cases test each reader byte by byte.
INSTANTIATE_TEST_SUITE_P(Malformed, DesktopSettings,
                         ::testing::Combine(::testing::Values(Server::pulseaudio),
                                            ::testing::ValuesIn(malformed_settings_cases())),
                         case_name);

struct KdeglobalsCase {
    std::string name;
    std::string user;       // the user's kdeglobals
    std::string system{};   // the system's, in XDG_CONFIG_DIRS, where there is one
    std::string language{}; // LANG, where set
    // What the row shows: the pitch of the theme that plays; none where
    // event sounds are off.
    std::optional<double> pitch = default_theme_pitch;
    std::string languages{}; // LANGUAGE, where set
    // XDG_CONFIG_HOME and XDG_CONFIG_DIRS, where the row sets them, "{user}"
    // standing for the user's folder and "{system}" for the system's.
    std::string config_home{};
    std::string config_dirs{};
};

// GoogleTest finds this by the argument's namespace and prints the row's name when a test fails.
// Without it the message would hold the bytes of the struct.
void PrintTo(const KdeglobalsCase &row, std::ostream *os)
{
    *os << row.name;
}

class Kdeglobals : public LinuxLayer, public ::testing::WithParamInterface<KdeglobalsCase> {
protected:
    // Where the row's settings are, for a run with no server: a reader
    // needs none.
    std::vector<std::string> environment_of(const KdeglobalsCase &row);
};

// Ends with its newline, so a row can put another line or group straight behind it.
const std::string theme_line = std::string("Theme=") + other_theme + "\n";

std::vector<KdeglobalsCase> kdeglobals_cases()
{
    const std::string many_unreadable_lines = [] {
        std::string lines;
        for (int i = 0; i < 2000; ++i) {
            lines += "[Unclosed header " + std::to_string(i) + "\nno equals sign\n=\n";
        }
        return lines;
    }();
    return {
        {"theme", "[Sounds]\n" + theme_line, "", "", other_theme_pitch},
        {"off", "[Sounds]\nEnable=false\n", "", "", std::nullopt},
        // As Plasma itself writes it, which GLib's key-file reader rejects
        // whole.
        {"as_plasma_writes_it",
         "[$Version]\nupdate_info=kded.upd:kde4\n\n[General]\nName[$e]=$USER\n"
         "Recent URLs[$e]=$HOME/a,$HOME/b\nthis line has no equals sign\n\n"
         "[Sounds][$i]\n# the theme\n  Theme[$e] = " +
             std::string(other_theme) +
             " \nTheme[de]=no-such-theme\nEnable=true\n\n[KDE]\nTheme=no-such-theme\n",
         "", "", other_theme_pitch},
        {"off_as_plasma_writes_it", "[General][$i]\nName[$e]=$USER\n[Sounds]\nEnable[$i]=false\n",
         "", "", std::nullopt},
        {"nul_in_another_group", "[General]\nName=a\0b\n[Sounds]\nEnable=false\n"s, "", "",
         std::nullopt},
        {"nul_in_the_theme", "[Sounds]\nTheme="s + other_theme + "\0-and-more\n"s, "", "",
         other_theme_pitch},
        {"nul_in_the_switch", "[Sounds]\nEnable=false\0\n"s, "", "", default_theme_pitch},
        {"byte_order_mark", "\xef\xbb\xbf[Sounds]\nEnable=false\n", "", "", default_theme_pitch},
        {"windows_line_ends", "[Sounds]\r\nEnable=false\r\n", "", "", std::nullopt},
        {"comment_after_the_header", "[Sounds] # note\nEnable=false\n", "", "", std::nullopt},
        {"text_after_the_header", "[Sounds]x\nEnable=false\n", "", "", std::nullopt},
        {"escapes_in_names", "[\\x53ounds]\nEn\\x61ble=false\n", "", "", std::nullopt},
        {"escape_in_the_theme", "[Sounds]\nTheme=beepcheck\\x2dtest\n", "", "", other_theme_pitch},
        {"after_many_unreadable_lines", many_unreadable_lines + "[Sounds]\nEnable=false\n", "", "",
         std::nullopt},
        {"header_that_does_not_close", "[Sounds]\n[Other\nEnable=false\n", "", "", std::nullopt},
        {"group_within_sounds", "[Sounds][Inner]\nEnable=false\n", "", "", default_theme_pitch},
        {"switch_any_yes", "[Sounds]\nEnable=maybe\n" + theme_line, "", "", other_theme_pitch},
        {"switch_off_in_capitals", "[Sounds]\nEnable=OFF\n", "", "", std::nullopt},
        {"deleted_entry", "[Sounds]\n" + theme_line + "Theme[$d]\n", "", "", default_theme_pitch},
        {"system_file_under_the_users", "[Sounds]\nEnable=true\n",
         "[Sounds]\nEnable=false\n" + theme_line, "", other_theme_pitch},
        {"system_group_locked", "[Sounds]\nEnable=true\n", "[Sounds][$i]\nEnable=false\n", "",
         std::nullopt},
        {"system_entry_locked", "[Sounds]\nEnable=true\n" + theme_line,
         "[Sounds]\nEnable[$i]=false\n", "", std::nullopt},
        {"system_file_locked", "[Sounds]\n" + theme_line, "[$i]\n[General]\nName=kiosk\n", "",
         default_theme_pitch},
        {"system_theme_locked_empty", "[Sounds]\n" + theme_line, "[Sounds]\nTheme[$i]=\n", "",
         default_theme_pitch},
        {"users_own_lock", "[Sounds][$i]\nEnable=false\n[Sounds]\nEnable=true\n", "", "",
         std::nullopt},
        {"translation_for_the_users_language",
         "[Sounds]\nTheme=no-such-theme\nTheme[de]=" + std::string(other_theme) + "\n", "",
         "de_DE.UTF-8", other_theme_pitch},
        {"translation_for_another_language",
         "[Sounds]\nTheme[fr]=" + std::string(other_theme) + "\n", "", "de_DE.UTF-8",
         default_theme_pitch},
        {"translation_to_no_language_is_the_plain_key",
         "[Sounds]\nTheme[]=" + std::string(other_theme) + "\n", "", "", other_theme_pitch},
        {"plain_entry_given_again_after_a_translation",
         "[Sounds]\nTheme=no-such-theme\nTheme[de]=no-such-theme\n" + theme_line, "", "de_DE.UTF-8",
         other_theme_pitch},
        {"translation_for_the_first_language_listed",
         "[Sounds]\nTheme[fr]=" + std::string(other_theme) + "\nTheme[de]=no-such-theme\n", "",
         "de_DE.UTF-8", other_theme_pitch, "fr:de"},
        {"group_under_an_empty_parent", "[][Sounds]\nEnable=false\n", "", "", std::nullopt},
        {"deletion_of_a_locked_entry", "[Sounds]\n" + theme_line + "Theme[$d]\n",
         "[Sounds]\nTheme[$i]=" + std::string(other_theme) + "\n", "", other_theme_pitch},
        {"translation_for_the_country_first",
         "[Sounds]\nTheme[de_DE]=" + std::string(other_theme) + "\nTheme[de]=no-such-theme\n", "",
         "de_DE.UTF-8", other_theme_pitch},
        // Frameworks 5 undoes a key name's escapes twice.
        {"unknown_escape_in_the_key", "[Sounds]\nEnable\\q=false\n", "", "", std::nullopt},
        // The user's folder listed among the system's too is still the
        // user's, whose lock does not beat the administrator's.
        {"users_folder_among_the_systems", "[Sounds]\nEnable[$i]=true\n",
         "[Sounds]\nEnable[$i]=false\n", "", std::nullopt, "", "", "{system}:{user}"},
        {"users_folder_with_a_trailing_slash", "[Sounds]\nEnable[$i]=true\n",
         "[Sounds]\nEnable[$i]=false\n", "", std::nullopt, "", "{user}/", "{system}:{user}"},
    };
}

std::vector<std::string> Kdeglobals::environment_of(const KdeglobalsCase &row)
{
    std::vector<std::string> environment = own_theme({{"dialog-warning", 0.5}});
    own_theme({{"dialog-warning", 0.5, SoundFile::tone, other_theme_pitch}}, other_theme);
    environment.emplace_back("XDG_CURRENT_DESKTOP=KDE");
    if (!row.language.empty()) {
        environment.push_back("LANG=" + row.language);
    }
    if (!row.languages.empty()) {
        environment.push_back("LANGUAGE=" + row.languages);
    }
    // Read as Plasma 5's reader reads it, which the rows are checked with.
    environment.emplace_back("KDE_SESSION_VERSION=5");
    const auto folders = [&](std::string pattern) {
        for (const auto &[name, folder] : {std::pair{"{user}", config_home()},
                                           std::pair{"{system}", scratch.path() / "config-dirs"}}) {
            for (size_t at = pattern.find(name); at != std::string::npos; at = pattern.find(name)) {
                pattern.replace(at, std::strlen(name), folder.string());
            }
        }
        return pattern;
    };
    if (!row.config_home.empty()) {
        environment.push_back("XDG_CONFIG_HOME=" + folders(row.config_home));
    }
    if (!row.config_dirs.empty()) {
        environment.push_back("XDG_CONFIG_DIRS=" + folders(row.config_dirs));
    }
    write_file(config_home() / "kdeglobals", row.user);
    if (!row.system.empty()) {
        write_file(scratch.path() / "config-dirs/kdeglobals", row.system);
    }
    return environment;
}

// What Plasma 5's reader, which every release has, gives in the
// environment, as the pitch that plays by it: the theme's line, and the
// switch's, on where it is not set.
std::optional<double> plasmas_pitch(const std::string &reading)
{
    if (reading.substr(reading.find('\n') + 1) == "off\n") {
        return std::nullopt;
    }
    const bool other = reading.substr(0, reading.find('\n')) == other_theme;
    return other ? other_theme_pitch : default_theme_pitch;
}

// Plasma's choice in kdeglobals, read by KDE's own reader, kreadconfig5, in
// the program's own environment: beepcheck's reader reads the same. Each
// row also says what it shows, which KDE's reader has to give too.
TEST_P(Kdeglobals, ReadAsPlasmasOwnReaderReadsIt)
{
    const KdeglobalsCase &row = GetParam();
    const Invocation run_it = beepcheck(Server::none, Terminal::none, environment_of(row));
    const std::string plasma =
        kreadconfig_reading(kreadconfig_programs().front(), run_it.environment);
    ASSERT_EQ(plasmas_pitch(plasma), row.pitch) << "kreadconfig5 gives:\n" << plasma;

    EXPECT_EQ(beepcheck_reading(Place::kdeglobals, run_it.environment), plasma);
}

INSTANTIATE_TEST_SUITE_P(Plasma, Kdeglobals, ::testing::ValuesIn(kdeglobals_cases()),
                         [](const auto &info) { return info.param.name; });

class KdeglobalsPlayed : public Kdeglobals {};

// The program plays what KDE's reader gives: the theme, none where it is
// off, through a lock, and in the user's language.
TEST_P(KdeglobalsPlayed, PlayWhatPlasmasOwnReaderGives)
{
    const KdeglobalsCase &row = GetParam();
    const Invocation run_it =
        beepcheck(Server::pulseaudio, Terminal::foreground, environment_of(row));
    const std::optional<double> pitch =
        plasmas_pitch(kreadconfig_reading(kreadconfig_programs().front(), run_it.environment));
    ASSERT_EQ(pitch, row.pitch);

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "");
    if (pitch) {
        EXPECT_NEAR(pitch_of(recording), *pitch, *pitch * 0.03);
    } else {
        EXPECT_EQ(audible_seconds(recording), 0.0) << "event sounds are off";
    }
}

std::vector<KdeglobalsCase> played_kdeglobals_cases()
{
    const std::vector<std::string> played{"theme",
                                          "off",
                                          "as_plasma_writes_it",
                                          "system_entry_locked",
                                          "translation_for_the_users_language",
                                          "unknown_escape_in_the_key",
                                          "users_folder_with_a_trailing_slash"};
    std::vector<KdeglobalsCase> cases;
    for (const KdeglobalsCase &row : kdeglobals_cases()) {
        if (std::find(played.begin(), played.end(), row.name) != played.end()) {
            cases.push_back(row);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Plasma, KdeglobalsPlayed, ::testing::ValuesIn(played_kdeglobals_cases()),
                         [](const auto &info) { return info.param.name; });

// How long the settings are waited for, from when they are needed: when
// the player is ready to play, and at the latest that long into the call.
constexpr auto settings_bound = std::chrono::milliseconds(500);

// A FIFO that nobody writes: opening it to read blocks.
void fifo_at(const std::filesystem::path &file)
{
    // The config home may not have the subfolder yet, and mkfifo does not make parent folders.
    std::filesystem::create_directories(file.parent_path());
    // An ASSERT needs a function that returns void. It leaves only this function when it fails;
    // the row's arrangement would carry on, with the failure recorded.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << file;
}

// The rows name no pitch, since the test below expects the default theme from each of them.
std::vector<SettingsCase> settings_that_never_come()
{
    return {
        {"kdeglobals_is_a_fifo",
         [](DesktopSettings &test) {
             // The desktop is set by hand, because plasma_settings() would put an ordinary file
             // where the FIFO has to be.
             test.add({"XDG_CURRENT_DESKTOP=KDE"});
             fifo_at(test.config_home() / "kdeglobals");
         }},
        {"gtk_settings_ini_is_a_fifo",
         [](DesktopSettings &test) {
             fifo_at(test.config_home() / "gtk-3.0/settings.ini");
         }},
        {"dconf_database_is_a_fifo",
         [](DesktopSettings &test) {
             test.gsettings(GSettingsBackend::dconf, {{"theme-name", other_theme_name}});
             // gsettings() has set up the backend and written a real database. That has to go
             // first, as mkfifo fails where a file already exists.
             std::filesystem::remove(test.config_home() / "dconf/user");
             fifo_at(test.config_home() / "dconf/user");
         }},
        {"dconf_profile_is_endless",
         [](DesktopSettings &test) {
             test.schema();
             // Reading /dev/zero does not block but yields bytes without end and without a
             // newline, so it takes a limit on time to stop it, not one on waiting for the file.
             test.add({"GSETTINGS_BACKEND=dconf", "DCONF_PROFILE=/dev/zero"});
         }},
        {"gio_module_never_returns",
         [](DesktopSettings &test) {
             test.schema();
             // The macro is a string literal that the build defines, joined to the variable's name
             // at compile time. GIO loads the modules in that folder besides its own, so the
             // program's reading of GSettings runs into this one.
             test.add({"GIO_EXTRA_MODULES=" NEVER_RETURNING_GIO_MODULE_FOLDER});
         }},
        {"gio_module_leaves_a_helper_running",
         [](DesktopSettings &test) {
             test.schema();
             // Here a process started by the module is left behind. The call must neither wait for
             // it nor come later than the bound allows.
             test.add({"GIO_EXTRA_MODULES=" HELPER_LEAVING_GIO_MODULE_FOLDER});
         }},
        {"display_never_answers",
         [](DesktopSettings &test) {
             test.display_that_never_answers();
         }},
    };
}

// A suite of its own, because each TEST_P of a suite runs with all of its rows. On DesktopSettings
// itself these rows would go through the other test too, and the ordinary rows through this one.
class SettingsThatNeverCome : public DesktopSettings {};

// The settings are given up at their bound, and whatever reads them ended:
// the call goes on with the XDG defaults and plays the default theme's
// warning, in the usual time after the bound.
TEST_P(SettingsThatNeverCome, PlayTheDefaultThemeAfterTheSettingsBound)
{
    const auto &[server, settings] = GetParam();
    add(own_theme({{"dialog-warning", 0.5}}));
    // The other theme is installed so that a choice that did get through would be heard as the
    // wrong pitch.
    add(own_theme({{"dialog-warning", 0.5, SoundFile::tone, other_theme_pitch}}, other_theme));
    settings.arrange(*this);

    const auto [outcome, recording] = run_recorded(beepcheck(server, Terminal::none, environment));

    expect_one_quiet_verdict(outcome, "test passed \n");
    // 500 ms for the settings and one second for the rest, 1.5 seconds in all. A reader that was
    // waited for would run well past that.
    EXPECT_LT(outcome.elapsed, settings_bound + std::chrono::seconds(1));
    EXPECT_NEAR(audible_seconds(recording), 0.5, 0.1);
    EXPECT_NEAR(pitch_of(recording), default_theme_pitch, default_theme_pitch * 0.03);
}

// The parameter's type is inherited from DesktopSettings, so the same case_name fits.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsThatNeverCome,
                         ::testing::Combine(::testing::ValuesIn(live_servers),
                                            ::testing::ValuesIn(settings_that_never_come())),
                         case_name);

void gtk_event_sounds_off(DesktopSettings &test)
{
    test.gtk_settings("[Settings]\ngtk-enable-event-sounds=false\n");
}

class EventSoundsOff : public DesktopSettings {};

// With event sounds off the request is accepted and plays nothing, as soon
// as the settings are decided, whatever the player waits for: never after
// the 2 s the connection to a hung server may take, nor with the bell that
// follows it. Where a place before the one that turns them off never
// answers, they are decided at their bound, which counts at the latest
// from that long into the call.
TEST_P(EventSoundsOff, AreAnsweredWhateverThePlayerWaitsFor)
{
    const auto &[server, settings] = GetParam();
    add(own_theme({{"dialog-warning", 0.5}}));
    settings.arrange(*this);

    const Outcome outcome = run(beepcheck(server, Terminal::foreground, environment));

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "") << "the bell rang";
    EXPECT_LT(outcome.elapsed, 2 * settings_bound + 500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Places, EventSoundsOff,
    ::testing::Values(
        std::tuple{Server::hung, SettingsCase{"hung_server", gtk_event_sounds_off}},
        std::tuple{Server::hung, SettingsCase{"hung_server_behind_a_display_that_never_answers",
                                              [](DesktopSettings &test) {
                                                  test.display_that_never_answers();
                                                  gtk_event_sounds_off(test);
                                              }}},
        std::tuple{Server::hung, SettingsCase{"hung_server_behind_gsettings_that_never_come",
                                              [](DesktopSettings &test) {
                                                  test.schema();
                                                  test.add({"GSETTINGS_BACKEND=keyfile"});
                                                  fifo_at(test.config_home() /
                                                          "glib-2.0/settings/keyfile");
                                                  gtk_event_sounds_off(test);
                                              }}},
        std::tuple{Server::pulseaudio,
                   SettingsCase{"libpulse_never_loads",
                                [](DesktopSettings &test) {
                                    test.add({"LD_LIBRARY_PATH=" BLOCKING_LIBRARY_FOLDER});
                                    gtk_event_sounds_off(test);
                                }}}),
    [](const auto &info) { return std::get<1>(info.param).name; });

struct SettingsBoundCase {
    std::string name;
    // The display's XSETTINGS turn event sounds off, and are read in four
    // round trips of this.
    std::chrono::milliseconds display_round_trip;
    // Every reply of the sound server comes this late: the player is ready
    // to play after the two that connect it.
    std::chrono::milliseconds server_reply_delay;
    bool honoured;
};

// Its name, in GoogleTest's messages.
void PrintTo(const SettingsBoundCase &row, std::ostream *os)
{
    *os << row.name;
}

class SettingsBound : public LinuxLayer, public ::testing::WithParamInterface<SettingsBoundCase> {};

// A place that answers after the settings' bound is passed over, and where
// none before it has chosen, the theme's warning plays. The bound counts
// from when the player is ready to play, so a late player waits longer for
// the settings; but at the latest from the bound's own length into the
// call. The sample is cached first, so that the player is ready as soon as
// it is connected.
TEST_P(SettingsBound, CountsFromWhenThePlayerIsReadyAndAtTheLatestFromItsLengthIntoTheCall)
{
    const SettingsBoundCase &row = GetParam();
    Invocation run_it =
        beepcheck(Server::pulseaudio, Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    ASSERT_EQ(run(run_it).standard_output, "test passed \n");
    live_server().wait_until_quiet();
    PrivateDisplay display(scratch);
    display.serve_with_xsettingsd("Net/EnableEventSounds 0\n");
    const DistantDisplay distant(display, row.display_round_trip);
    set_environment(run_it, "DISPLAY=" + distant.name());
    std::optional<LateSoundServer> late;
    if (row.server_reply_delay > 0ms) {
        late.emplace(scratch, live_server(), LateAnsweringProxy::Hold{row.server_reply_delay});
        set_environment(run_it, "PULSE_SERVER=" + late->address());
    }

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_NEAR(audible_seconds(recording), row.honoured ? 0.0 : 0.5, 0.1)
        << (row.honoured ? "the display's settings were passed over"
                         : "the display's settings were waited for past their bound");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsBound,
    ::testing::Values(SettingsBoundCase{"passed_over_by_a_player_ready_at_once", 200ms, 0ms, false},
                      SettingsBoundCase{"waited_for_by_a_late_player", 200ms, 300ms, true},
                      SettingsBoundCase{"passed_over_past_the_latest_bound", 300ms, 450ms, false}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace beepcheck::test
