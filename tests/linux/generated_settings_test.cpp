// SPDX-License-Identifier: MIT
//
// Each of beepcheck's readers of the desktops' settings against the
// format's own reader, asked at run time, on cases a seeded generator
// makes: the forms the reader accepts, and the malformed ones that a
// person, a tool or a crash makes. They have to agree on every case. A
// failure gives the seed, which BEEPCHECK_SEED replays, and the case;
// BEEPCHECK_GENERATED_CASES sets how many cases each reader gets.

#include "support/desktop_settings.h"
#include "support/generated_cases.h"
#include "support/printable.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/settings_oracles.h"
#include "support/wayland_compositor.h"
#include "support/x11_display.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

// What a test needs beside the readers: nothing.
struct NoWorker {};

// An X11 display of the worker's own, Xvfb with no XSETTINGS manager, where
// GTK goes by its settings.ini.
struct OnADisplay {
    ScratchDir scratch;
    PrivateDisplay display{scratch};

    std::vector<std::string> with_it(std::vector<std::string> environment) const
    {
        environment.push_back("DISPLAY=" + display.name());
        return environment;
    }
};

// A display of the worker's own, whose XSETTINGS manager serves each case's
// property, where the case has one.
struct OnADisplayWithAManager : OnADisplay {
    std::filesystem::path serving;

    void serve(const std::filesystem::path &folder)
    {
        if (folder == serving) {
            return;
        }
        serving = folder;
        display.stop_managers();
        if (std::filesystem::exists(folder / "xsettings-property")) {
            display.serve_property(read_file(folder / "xsettings-property"));
        }
    }
};

// The theme a reading names as beepcheck plays it: a name that could not be
// a folder's names no installed theme, and plays the XDG default theme's
// sounds, as LINUX.md says.
std::string as_played(const std::string &reading)
{
    const size_t line_end = reading.find('\n');
    if (line_end == std::string::npos) {
        return reading;
    }
    const std::string theme = reading.substr(0, line_end);
    const bool a_folder = !theme.empty() && theme != "." && theme != ".." &&
                          theme.find('/') == std::string::npos && theme.size() <= 255;
    return (a_folder ? theme : "freedesktop") + reading.substr(line_end);
}

// A reading with GTK's own values where it makes no choice, as a GTK
// program plays by them.
std::string with_gtks_defaults(const std::string &reading)
{
    const size_t line_end = reading.find('\n');
    const std::string theme = reading.substr(0, line_end);
    const std::string on = reading.substr(line_end + 1);
    return (theme == "-" ? "freedesktop" : theme) + "\n" + (on == "-\n" ? "on\n" : on);
}

// A file of lines picked from the given kinds, each line end LF or CR LF,
// the last sometimes left without one.
std::string lines_of(Random &random, const std::vector<std::vector<std::string>> &kinds,
                     int most_lines)
{
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, most_lines)(random);
    for (int line = 0; line < lines; ++line) {
        text += pick(random, pick(random, kinds));
        text += chance(random, 15) ? "\r\n" : "\n";
    }
    if (!text.empty() && chance(random, 10)) {
        text.pop_back();
    }
    return text;
}

// kdeglobals as Plasma writes it and as hands and crashes leave it. Left
// out, as LINUX.md says: what "[$e]" asks KDE to expand, and the languages
// KDE guesses the territory of, or does not know.
std::string kdeglobals(Random &random)
{
    const std::vector<std::string> headers{
        "[Sounds]",        "[Sounds]",     "[Sounds]",       "[Sounds]",     "[Sounds][$i]",
        "[][Sounds]",      "[Sounds] # a", "[Sounds]x",      "[Other]",      "[General]",
        "[Sounds][Inner]", "[$i]",         "[\\x53ounds]",   "[Sounds",      "[$Version]",
        "[ Sounds ]",      "[sounds]",     "[Sounds][$i] x", "[Sou\\x6eds]", "[Sounds][]",
        "[$i][Sounds]",    "[Sounds][$d]", "[Sounds]]",      "[[Sounds]",    "[So]unds]"};
    const std::vector<std::string> keys{
        "Theme",         "Theme",         "Theme",        "Enable",        "Enable",
        "Enable",        "Theme[$i]",     "Enable[$i]",   "Theme[de]",     "Theme[de_DE]",
        "Theme[fr]",     "Theme[fr_FR]",  "Theme[C]",     "Theme[en_US]",  "Theme[pt_BR]",
        "Theme[pt]",     "Theme[sr]",     "Enable[de]",   "Enable[de_DE]", "Theme[]",
        "Theme[$i][de]", "Theme[de][$i]", "\\x54heme",    "En\\x61ble",    " Theme",
        "Theme ",        "theme",         "Theme[$a]",    "Theme[de][fr]", "Theme[",
        "Theme]",        "Theme[$ii]",    "The\\sme",     "Theme[$]",      "Theme[$x]",
        "Enable\\q",     "Enable\\\\",    "Enab\\\\x6ce", "Ena\\qble",     "Theme\\x5c",
        "Enable\\\\q"};
    const std::vector<std::string> deletions{"Theme[$d]",     "Enable[$d]",    "Theme[$di]",
                                             "Theme[$id]",    "Theme[$i][$d]", "Theme[$d][$i]",
                                             "Theme[de][$d]", "Enable[$d][$i]"};
    const std::vector<std::string> equals{"=", "=", "=", " = ", "\t=\t", "= ", " ="};
    const std::vector<std::string> values{"ocean",
                                          "oxygen",
                                          "beepcheck-test",
                                          "",
                                          " spaced ",
                                          "a b",
                                          "with\\sa",
                                          "x\\x41y",
                                          "back\\\\slash",
                                          "semi\\;colon",
                                          "comma\\,x",
                                          "cr\rin",
                                          std::string("nul\0after", 9),
                                          "tab\\tx",
                                          "line\\nx",
                                          "trailing\\",
                                          "\\q",
                                          "x\\x4",
                                          "true",
                                          "false",
                                          "0",
                                          "1",
                                          "yes",
                                          "no",
                                          "on",
                                          "off",
                                          "TRUE",
                                          "Off",
                                          "maybe",
                                          " false ",
                                          "fal\\x73e",
                                          "false # c",
                                          "=",
                                          "a=b",
                                          "[x]"};
    const std::vector<std::string> junk{"",
                                        "# a comment",
                                        "no equals sign",
                                        "=",
                                        "\xef\xbb\xbf[Sounds]",
                                        "\x01\x02 garbage",
                                        std::string(3000, 'x'),
                                        "[",
                                        "]",
                                        "   ",
                                        std::string("\0\0", 2)};
    std::vector<std::string> entries(12);
    for (std::string &entry : entries) {
        entry = pick(random, keys) + pick(random, equals) + pick(random, values);
    }
    return lines_of(random, {headers, entries, entries, deletions, junk}, 14);
}

// The language, as a user's session sets it, in the forms KDE reads as
// they stand.
std::vector<std::string> language(Random &random)
{
    const std::vector<std::string> locales{
        "C",           "POSIX",       "C.UTF-8",     "de_DE.UTF-8", "de_DE", "fr_FR.UTF-8",
        "en_US.UTF-8", "pt_BR.UTF-8", "sr_RS@latin", "de_DE@euro",  "en_US"};
    std::vector<std::string> environment;
    for (const char *variable : {"LANG", "LC_MESSAGES", "LC_ALL"}) {
        if (chance(random, std::string(variable) == "LANG" ? 70 : 15)) {
            environment.push_back(std::string(variable) + "=" + pick(random, locales));
        }
    }
    if (chance(random, 30)) {
        environment.push_back("LANGUAGE=" +
                              pick(random, std::vector<std::string>{"", "fr_FR", "de_DE:fr_FR",
                                                                    "pt_BR", "en_US", "C"}));
    }
    return environment;
}

// The configuration folders' variables in the forms sessions, scripts and
// hands give them, the user's folder being "config" and the system's
// "system-first" and "system-second" of the case's folder, where the
// readers run: the user's plain, with a trailing or doubled slash,
// relative, empty or not set (the home's .config); the system's plain,
// relative, tidied or not, empty, repeated, with the user's among them, or
// not set (/etc/xdg).
std::vector<std::string> configuration_folders(Random &random)
{
    std::vector<std::string> environment{"HOME={}/home"};
    if (chance(random, 95)) {
        environment.push_back(
            "XDG_CONFIG_HOME=" +
            (chance(random, 60)
                 ? std::string("{}/config")
                 : pick(random, std::vector<std::string>{"{}/config/", "{}//config", "config",
                                                         "./config/", "{}/./config", ""})));
    }
    if (chance(random, 60)) {
        environment.push_back("XDG_CONFIG_DIRS={}/system-first:{}/system-second");
    } else if (chance(random, 95)) {
        const std::vector<std::string> folders{"{}/system-first",
                                               "{}/system-second",
                                               "{}/system-first/",
                                               "{}//system-second",
                                               "system-second",
                                               "./system-first",
                                               "",
                                               "{}/config",
                                               "{}/config/",
                                               "{}/home/.config",
                                               "{}/system-second",
                                               "{}/system-first"};
        std::string listed;
        const int count = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < count; ++i) {
            listed += (i == 0 ? "" : ":") + pick(random, folders);
        }
        environment.push_back("XDG_CONFIG_DIRS=" + listed);
    }
    return environment;
}

// The file in the configuration folders, each of them with its chance in a
// hundred, and in the home's .config, which the user's folder is where
// XDG_CONFIG_HOME is not set.
void in_configuration_folders(GeneratedCase &made, const std::string &file,
                              const std::function<std::string(Random &)> &contents, Random &random,
                              int users, int first, int second)
{
    for (const auto &[folder, percent] :
         {std::pair{"config", users}, std::pair{"home/.config", 10},
          std::pair{"system-first", first}, std::pair{"system-second", second}}) {
        if (chance(random, percent)) {
            made.files.push_back({std::string(folder) + "/" + file, contents(random)});
        }
    }
}

GeneratedCase kdeglobals_case(Random &random)
{
    GeneratedCase made;
    made.environment = configuration_folders(random);
    made.environment.emplace_back("XDG_CURRENT_DESKTOP=KDE");
    const std::vector<std::string> spoken = language(random);
    made.environment.insert(made.environment.end(), spoken.begin(), spoken.end());
    in_configuration_folders(made, "kdeglobals", kdeglobals, random, 90, 40, 25);
    return made;
}

// Against each KDE's own reader installed: kreadconfig5, in a Plasma 5
// session, and kreadconfig6, in Plasma 6's, where it is there too.
TEST(GeneratedKdeglobals, ReadAsKdesOwnReaderReadsThem)
{
    for (const std::string &kreadconfig : kreadconfig_programs()) {
        SCOPED_TRACE(kreadconfig);
        const std::string session =
            std::string("KDE_SESSION_VERSION=") + (kreadconfig.back() == '5' ? "5" : "6");
        expect_the_same_readings<NoWorker>(
            kdeglobals_case,
            [&session](NoWorker &, std::vector<std::string> environment,
                       const std::filesystem::path &folder) {
                environment.push_back(session);
                return beepcheck_reading(Place::kdeglobals, environment, folder);
            },
            [&kreadconfig, &session](NoWorker &, std::vector<std::string> environment,
                                     const std::filesystem::path &folder) {
                environment.push_back(session);
                return kreadconfig_reading(kreadconfig, environment, folder);
            });
    }
}

// GTK 3's settings.ini, as hands and the desktops' tools write it.
std::string gtk_settings_ini(Random &random)
{
    const std::vector<std::string> headers{
        "[Settings]",  "[Settings]", "[Settings]", "[Settings ]", "[settings]", "[Other]",
        "[Settings]x", "[]",         "[Settings",  " [Settings]", "[Set tings]"};
    const std::vector<std::string> keys{
        "gtk-sound-theme-name",    "gtk-sound-theme-name",    "gtk_sound_theme_name",
        "gtk.sound-theme.name",    "Gtk-sound-theme-name",    "gtk-sound-theme-name[de]",
        " gtk-sound-theme-name",   "gtk-sound-theme-name ",   "gtk-enable-event-sounds",
        "gtk-enable-event-sounds", "gtk_enable_event_sounds", "gtk-enable_event-sounds",
        "gtk+enable+event+sounds", "gtk-enable-event-sound",  "gtk-theme-name",
        "gtk-icon-theme-name",     "gtk-sound-theme-name\t"};
    const std::vector<std::string> values{"ocean",    "beepcheck-test",
                                          "",         " spaced ",
                                          "a;b",      "a\\sb",
                                          "a\\q",     "a\\",
                                          "\xff\xfe", "a\\x41",
                                          "a\\n",     "a#b",
                                          "x\\\\y",   "true",
                                          "false",    "1",
                                          "0",        "TRUE",
                                          "yes",      "no",
                                          " 0 ",      "0 # c",
                                          "2",        "-1",
                                          "False",    "..",
                                          "a/b",      "on"};
    const std::vector<std::string> junk{"",  "# a comment", "bad line", "\xef\xbb\xbf[Settings]",
                                        "=", "   ",         "key",      "[Settings]]"};
    std::vector<std::string> entries(10);
    for (std::string &entry : entries) {
        entry = pick(random, keys) +
                pick(random, std::vector<std::string>{"=", " = ", "\t=", "= "}) +
                pick(random, values);
    }
    // Mostly files GTK takes: a line it cannot parse costs the whole file.
    return lines_of(random,
                    {headers, entries, entries, entries, chance(random, 20) ? junk : headers}, 8);
}

GeneratedCase gtk_settings_ini_case(Random &random)
{
    GeneratedCase made;
    made.environment = configuration_folders(random);
    made.environment.insert(made.environment.end(),
                            {"XDG_RUNTIME_DIR={}/run", "XDG_DATA_DIRS={}/data", "GDK_BACKEND=x11"});
    in_configuration_folders(made, "gtk-3.0/settings.ini", gtk_settings_ini, random, 85, 40, 30);
    for (const auto &[file, percent] : {std::pair{"gtk-configuration/settings.ini", 15},
                                        std::pair{"gtk-data/settings.ini", 10}}) {
        if (chance(random, percent)) {
            made.files.push_back({file, gtk_settings_ini(random)});
        }
    }
    for (const GeneratedFile &file : made.files) {
        if (file.path.rfind("gtk-", 0) == 0) {
            made.environment.emplace_back("GTK_SYSTEM_FILES={}");
            break;
        }
    }
    return made;
}

TEST(GeneratedGtkSettingsIni, ReadAsAGtkProgramReadsThem)
{
    expect_the_same_readings<OnADisplay>(
        gtk_settings_ini_case,
        [](OnADisplay &on, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            return with_gtks_defaults(
                beepcheck_reading(Place::gtk_settings_ini, on.with_it(environment), folder));
        },
        [](OnADisplay &on, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            return gtk_reading(on.with_it(environment), false, folder);
        });
}

// An XSETTINGS property as managers serve it, and as a broken one might.
std::string xsettings_property(Random &random)
{
    using Type = XSetting::Type;
    const std::vector<std::string> themes{"ocean", "beepcheck-test",         "",        "a b", "..",
                                          "a/b",   std::string("ab\0cd", 5), "\xff\xfe"};
    const std::vector<XSetting> kinds{
        {"Net/SoundThemeName", Type::string, 0, pick(random, themes)},
        {"Net/SoundThemeName", Type::string, 0, pick(random, themes)},
        {"Net/EnableEventSounds", Type::integer, pick(random, std::vector<int>{0, 1, 2, -1})},
        {"Net/EnableEventSounds", Type::integer, pick(random, std::vector<int>{0, 1})},
        {"Net/SoundThemeName", Type::integer, 1},
        {"Net/EnableEventSounds", Type::string, 0, "0"},
        {"Net/EnableEventSounds", Type::colour},
        {"Gtk/FontName", Type::string, 0, "Sans 10"},
        {"Net/ThemeName", Type::string, 0, "Adwaita"},
        {"Gtk/CursorThemeSize", Type::integer, 24},
        {"Fontconfig/Timestamp", Type::integer, 7},
        {"Gtk/ColorScheme", Type::colour},
        {"Beepcheck/Unknown", Type::integer, 1},
        {"net/soundthemename", Type::string, 0, "ocean"},
        {std::string("Net/EnableEventSounds\0x", 23), Type::integer, 0},
        {std::string("Net/SoundThemeName\0y", 20), Type::string, 0, "oxygen"},
    };
    std::vector<XSetting> settings(std::uniform_int_distribution<size_t>(0, 6)(random));
    for (size_t i = 0; i < settings.size(); ++i) {
        // Now and then one given before, again.
        settings[i] = i > 0 && chance(random, 15)
                          ? settings[std::uniform_int_distribution<size_t>(0, i - 1)(random)]
                          : pick(random, kinds);
    }
    std::string property = test::xsettings_property(chance(random, 50), settings);
    // What a manager that is broken, or a property cut short, gives.
    if (chance(random, 15) && !property.empty()) {
        property.resize(std::uniform_int_distribution<size_t>(0, property.size() - 1)(random));
    } else if (chance(random, 10) && property.size() > 12) {
        const size_t at = std::uniform_int_distribution<size_t>(0, property.size() - 1)(random);
        property[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
    return property;
}

GeneratedCase xsettings_case(Random &random)
{
    GeneratedCase made;
    made.environment = {
        "HOME={}/home",           "XDG_CONFIG_HOME={}/config", "XDG_CONFIG_DIRS={}/system",
        "XDG_RUNTIME_DIR={}/run", "XDG_DATA_DIRS={}/data",     "GDK_BACKEND=x11"};
    if (chance(random, 85)) {
        made.files.push_back({"xsettings-property", xsettings_property(random)});
    }
    // What GTK merges the property over, key by key.
    if (chance(random, 50)) {
        std::string ini = "[Settings]\n";
        if (chance(random, 60)) {
            ini += "gtk-sound-theme-name=" + pick(random, std::vector<std::string>{"oxygen", "x"}) +
                   "\n";
        }
        if (chance(random, 60)) {
            ini += "gtk-enable-event-sounds=" + pick(random, std::vector<std::string>{"0", "1"}) +
                   "\n";
        }
        made.files.push_back({"config/gtk-3.0/settings.ini", ini});
    }
    return made;
}

// The whole decision, on a display whose manager serves the property, against
// a GTK program on the same display, which merges it over settings.ini; the
// desktop's store makes no choice here, so the two have to play the same.
TEST(GeneratedXsettings, ReadAsAGtkProgramOnTheSameDisplayReadsThem)
{
    const auto reading = [](bool ours) {
        return [ours](OnADisplayWithAManager &on, const std::vector<std::string> &environment,
                      const std::filesystem::path &folder) {
            on.serve(folder);
            return as_played(ours ? beepcheck_decision(on.with_it(environment))
                                  : gtk_reading(on.with_it(environment)));
        };
    };
    expect_the_same_readings<OnADisplayWithAManager>(xsettings_case, reading(true), reading(false));
}

// The names of XSETTINGS that the installed GTK knows, as its GDK library
// holds them: those of its table of settings, and any other text that looks
// like one, which GTK then does not take for a setting.
std::vector<std::string> gtks_xsettings_names()
{
    const std::string library = read_file(GDK_LIBRARY);
    const std::regex setting_name("(Fontconfig|Gdk|Gtk|Net|Xft)/[A-Za-z]+");
    std::vector<std::string> names;
    for (size_t start = 0, end = 0; start < library.size(); start = end + 1) {
        end = std::min(library.find('\0', start), library.size());
        const std::string text = library.substr(start, end - start);
        if (std::regex_match(text, setting_name)) {
            names.push_back(text);
        }
    }
    return names;
}

// Any of GTK's settings given twice makes GTK drop the whole property, and
// one it does not know it passes over: beepcheck plays the same as a GTK
// program on the display, for every name the installed GTK knows.
TEST(XsettingsNames, GivenTwiceAreReadAsAGtkProgramReadsThem)
{
    const std::vector<std::string> names = gtks_xsettings_names();
    ASSERT_GT(names.size(), 40U) << "GDK's names were not found in " GDK_LIBRARY;
    OnADisplayWithAManager on;
    for (const std::string &name : names) {
        using Type = XSetting::Type;
        const ScratchDir folder;
        write_file(folder.path() / "xsettings-property",
                   test::xsettings_property(
                       false, {{"Net/SoundThemeName", Type::string, 0, "beepcheck-test"},
                               {name, Type::integer, 1},
                               {name, Type::integer, 2}}));
        on.serve(folder.path());
        const std::vector<std::string> environment = on.with_it(
            {"HOME=" + folder.path().string(), "XDG_CONFIG_HOME=" + folder.path().string(),
             "XDG_DATA_DIRS=" + folder.path().string(), "GDK_BACKEND=x11"});
        const std::string gtks = gtk_reading(environment);
        if (!gtks.empty()) {
            EXPECT_EQ(as_played(beepcheck_decision(environment)), as_played(gtks)) << name;
        }
    }
}

// An entry of a type GTK does not know is passed over, its value not read,
// but its name still counts as given again after GTK has taken one: each
// property is read as a GTK program on the display reads it. (One of an
// unknown type before a known one of the same name crashes GTK 3.24.)
TEST(XsettingsUnknownTypes, AreReadAsAGtkProgramReadsThem)
{
    using Type = XSetting::Type;
    const XSetting theme{"Net/SoundThemeName", Type::string, 0, "beepcheck-test"};
    const XSetting off{"Net/EnableEventSounds", Type::integer, 0};
    const std::vector<std::vector<XSetting>> properties{
        {theme, {"Net/EnableEventSounds", Type::unknown}},
        {theme, off, {"Gtk/FontName", Type::unknown}},
        {theme, off, {"Net/SoundThemeName", Type::unknown}},
        {{"Net/SoundThemeName", Type::integer, 12}, {"Xft/Antialias", Type::unknown}},
    };
    OnADisplayWithAManager on;
    for (const std::vector<XSetting> &settings : properties) {
        for (const bool most_significant_first : {false, true}) {
            const ScratchDir folder;
            const std::string property = test::xsettings_property(most_significant_first, settings);
            write_file(folder.path() / "xsettings-property", property);
            on.serve(folder.path());
            const std::vector<std::string> environment = on.with_it(
                {"HOME=" + folder.path().string(), "XDG_CONFIG_HOME=" + folder.path().string(),
                 "XDG_DATA_DIRS=" + folder.path().string(), "GDK_BACKEND=x11"});
            const std::string gtks = gtk_reading(environment);
            ASSERT_FALSE(gtks.empty()) << "GTK could not read " << printable(property);
            EXPECT_EQ(beepcheck_decision(environment), gtks) << printable(property);
        }
    }
}

// A session of the worker's own: a Wayland compositor listening as
// wayland-0 in its runtime folder, with sockets beside it that are no
// compositor (closing-0, foreign-0 and shell-less-0, as NotACompositor
// names them); an X11 display beside it, as XWayland's would be, and
// display numbers that are no X server's; GNOME's sound schema compiled,
// alone and with a distribution's default theme. A case names them as
// @RUNTIME@, @DISPLAY@, @CLOSING_DISPLAY@, @FOREIGN_DISPLAY@, @SCHEMAS@
// and @SCHEMAS_WITH_A_DEFAULT@.
struct InASession : OnADisplayWithAManager {
    std::filesystem::path runtime = scratch.folder("run");
    WaylandCompositor compositor{runtime, "wayland-0"};
    NotACompositor closing{runtime, "closing-0", "closing"};
    NotACompositor foreign{runtime, "foreign-0", "foreign"};
    NotACompositor shell_less{runtime, "shell-less-0", "shell-less"};
    NotADisplay closing_display{"closing"};
    NotADisplay foreign_display{"foreign"};
    std::vector<std::string> schemas =
        install_schemas(scratch.folder("schemas"), {gnome_sound_schema});
    std::vector<std::string> schemas_with_a_default =
        install_schemas(scratch.folder("schemas-with-a-default"), {gnome_sound_schema}, "oxygen");

    std::vector<std::string> in_it(std::vector<std::string> environment) const
    {
        const std::vector<std::pair<std::string, std::string>> names{
            {"@RUNTIME@", runtime.string()},
            {"@DISPLAY@", display.name()},
            {"@CLOSING_DISPLAY@", closing_display.name()},
            {"@FOREIGN_DISPLAY@", foreign_display.name()},
            {"@SCHEMAS@", schemas.front().substr(schemas.front().find('=') + 1)},
            {"@SCHEMAS_WITH_A_DEFAULT@",
             schemas_with_a_default.front().substr(schemas_with_a_default.front().find('=') + 1)}};
        for (std::string &variable : environment) {
            for (const auto &[name, value] : names) {
                for (size_t at = variable.find(name); at != std::string::npos;
                     at = variable.find(name)) {
                    variable.replace(at, name.size(), value);
                }
            }
        }
        return environment;
    }
};

// A session as the user's login leaves it: Wayland's socket named, or not,
// or gone, or no compositor's; an X11 display beside it, or not; GDK_BACKEND asking for a
// backend, or a list of them; GNOME's sound schema installed, or not. Where
// GTK would open X11, the store holds only its defaults: there beepcheck
// keeps a choice that GTK does not read (LINUX.md), which the tests of the
// stores check.
GeneratedCase wayland_case(Random &random)
{
    GeneratedCase made;
    made.environment = {"HOME={}/home", "XDG_CONFIG_HOME={}/config", "XDG_DATA_DIRS={}/data",
                        "XDG_CONFIG_DIRS={}/system", "GSETTINGS_BACKEND=keyfile"};
    const std::string wayland = pick(
        random, std::vector<std::string>{"", "", "wayland-0", "wayland-0", "elsewhere",
                                         "@RUNTIME@/wayland-0", "/nowhere/wayland-0", "closing-0",
                                         "foreign-0", "shell-less-0", "@RUNTIME@/closing-0"});
    if (!wayland.empty()) {
        made.environment.push_back("WAYLAND_DISPLAY=" + wayland);
    }
    const std::string runtime =
        pick(random, std::vector<std::string>{"@RUNTIME@", "@RUNTIME@", "@RUNTIME@", "", "run"});
    if (!runtime.empty()) {
        made.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    }
    const std::string display =
        pick(random, std::vector<std::string>{"@DISPLAY@", "@DISPLAY@", "", ":9999",
                                              "@CLOSING_DISPLAY@", "@FOREIGN_DISPLAY@"});
    if (!display.empty()) {
        made.environment.push_back("DISPLAY=" + display);
    }
    const std::string backends =
        pick(random, std::vector<std::string>{"(unset)", "(unset)", "x11", "wayland", "wayland,x11",
                                              "x11,wayland", "*", "", "broadway", "quartz,x11",
                                              "x11,*", "foo"});
    if (backends != "(unset)") {
        made.environment.push_back("GDK_BACKEND=" + backends);
    }
    // Where GTK would open Wayland, as GDK chooses it.
    const bool wayland_opens = (wayland.empty() || wayland == "wayland-0")
                                   ? runtime == "@RUNTIME@"
                                   : wayland == "@RUNTIME@/wayland-0" && !runtime.empty();
    const bool x11_opens = display == "@DISPLAY@";
    bool on_wayland = false;
    for (const std::string &backend : {backends == "(unset)" ? std::string("*") : backends}) {
        std::istringstream listed(backend);
        for (std::string each; !on_wayland && std::getline(listed, each, ',');) {
            const bool any = each == "*";
            if ((any || each == "wayland") && wayland_opens) {
                on_wayland = true;
            } else if ((any || each == "x11") && x11_opens) {
                break;
            }
        }
    }
    made.environment.push_back(
        "GSETTINGS_SCHEMA_DIR=" +
        pick(random, on_wayland ? std::vector<std::string>{"@SCHEMAS@", "@SCHEMAS@",
                                                           "@SCHEMAS_WITH_A_DEFAULT@", "{}/none"}
                                : std::vector<std::string>{"@SCHEMAS@", "{}/none"}));
    if (on_wayland && chance(random, 60)) {
        std::string keyfile = "[org/gnome/desktop/sound]\n";
        if (chance(random, 60)) {
            keyfile +=
                "theme-name='" + pick(random, std::vector<std::string>{"ocean", "x", ""}) + "'\n";
        }
        if (chance(random, 60)) {
            keyfile +=
                "event-sounds=" + pick(random, std::vector<std::string>{"true", "false"}) + "\n";
        }
        made.files.push_back({"config/glib-2.0/settings/keyfile", keyfile});
    }
    if (x11_opens && chance(random, 60)) {
        using Type = XSetting::Type;
        std::vector<XSetting> settings;
        if (chance(random, 60)) {
            settings.push_back({"Net/SoundThemeName", Type::string, 0, "beepcheck-test"});
        }
        if (chance(random, 60)) {
            settings.push_back(
                {"Net/EnableEventSounds", Type::integer, chance(random, 50) ? 1 : 0});
        }
        made.files.push_back({"xsettings-property", test::xsettings_property(false, settings)});
    }
    if (chance(random, 60)) {
        made.files.push_back({"config/gtk-3.0/settings.ini",
                              "[Settings]\ngtk-sound-theme-name=" +
                                  pick(random, std::vector<std::string>{"oxygen", "y"}) +
                                  "\ngtk-enable-event-sounds=" +
                                  pick(random, std::vector<std::string>{"0", "1"}) + "\n"});
    }
    return made;
}

// The backend a GTK 3 program opens, and what it plays by there, against
// beepcheck's choice of the backend, and its whole decision.
TEST(GeneratedSessions, ReadAsAGtkProgramInTheSameSessionReadsThem)
{
    expect_the_same_readings<InASession>(
        wayland_case,
        [](InASession &session, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            session.serve(folder);
            const std::vector<std::string> in_it = session.in_it(environment);
            const std::string backend = beepcheck_backend(in_it);
            return backend == "none\n" ? backend : backend + as_played(beepcheck_decision(in_it));
        },
        [](InASession &session, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            session.serve(folder);
            const std::string gtks = gtk_reading(session.in_it(environment), true);
            const size_t backend_end = gtks.find('\n');
            return backend_end == std::string::npos || gtks == "none\n"
                       ? gtks
                       : gtks.substr(0, backend_end + 1) + as_played(gtks.substr(backend_end + 1));
        });
}

// GSettings' schemas as the desktops' packages install them, compiled once
// for the worker in a few sets, each of which a case names as
// @SCHEMAS:name@; and dconf's database, made from a case's key files.
struct WithSchemas : NoWorker {
    ScratchDir scratch;
    std::vector<std::pair<std::string, std::string>> sets;

    WithSchemas()
    {
        const std::vector<std::string> all{gnome_sound_schema, mate_sound_schema,
                                           cinnamon_sound_schema};
        const auto set = [this](const std::string &name, const std::vector<std::string> &schemas,
                                const std::string &distribution_theme = "",
                                const std::string &overrides = "") {
            const std::string variable =
                install_schemas(scratch.folder(name), schemas, distribution_theme, overrides)
                    .front();
            sets.emplace_back("@SCHEMAS:" + name + "@", variable.substr(variable.find('=') + 1));
        };
        set("all", all);
        set("gnome-with-a-default", {gnome_sound_schema}, "oxygen");
        set("mate", {mate_sound_schema});
        set("desktop-overrides", all, "",
            std::string("[") + gnome_sound_schema + ":ubuntu]\ntheme-name='yaru'\n[" +
                mate_sound_schema + ":MATE]\nevent-sounds=true\n");
        sets.emplace_back("@SCHEMAS:none@", scratch.folder("none").string());
    }

    std::vector<std::string> in_it(std::vector<std::string> environment,
                                   const std::filesystem::path &folder) const
    {
        for (std::string &variable : environment) {
            for (const auto &[name, path] : sets) {
                if (const size_t at = variable.find(name); at != std::string::npos) {
                    variable.replace(at, name.size(), path);
                }
            }
        }
        const std::filesystem::path keyfiles = folder / "dconf-keyfiles";
        const std::filesystem::path database = folder / "config/dconf/user";
        if (std::filesystem::exists(keyfiles) && !std::filesystem::exists(database)) {
            std::filesystem::create_directories(database.parent_path());
            if (run({DCONF_PROGRAM, {"compile", database.string(), keyfiles.string()}, {}})
                    .exit_status != 0) {
                throw std::runtime_error("dconf could not compile " + keyfiles.string());
            }
        }
        return environment;
    }
};

// The desktop's store that LINUX.md gives for the desktops
// XDG_CURRENT_DESKTOP names: the first decides, by its whole name, case and
// all, as GLib matches desktops.
std::string store_of(const std::vector<std::string> &environment)
{
    std::string first;
    for (const std::string &variable : environment) {
        if (variable.rfind("XDG_CURRENT_DESKTOP=", 0) == 0) {
            first = variable.substr(20, variable.find(':') - 20);
        }
    }
    return first == "MATE"         ? mate_sound_schema
           : first == "X-Cinnamon" ? cinnamon_sound_schema
           : first == "KDE"        ? ""
                                   : gnome_sound_schema;
}

// The stores of GSettings, in either backend, with the schemas' defaults, a
// distribution's and the desktops' own overrides, and the user's values
// well formed or not.
GeneratedCase gsettings_case(Random &random)
{
    GeneratedCase made;
    made.environment = {"HOME={}/home", "XDG_CONFIG_HOME={}/config", "XDG_DATA_DIRS={}/data",
                        "XDG_RUNTIME_DIR={}/run"};
    const std::string desktops = pick(
        random, std::vector<std::string>{"(unset)", "GNOME", "MATE", "mate", "X-Cinnamon",
                                         "x-cinnamon", "GNOME:MATE", "MATE:GNOME", "ubuntu:GNOME",
                                         "Budgie:GNOME", "KDE", "", ":MATE", "Unity:MATE"});
    if (desktops != "(unset)") {
        made.environment.push_back("XDG_CURRENT_DESKTOP=" + desktops);
    }
    made.environment.push_back(
        "GSETTINGS_SCHEMA_DIR=" +
        pick(random, std::vector<std::string>{"@SCHEMAS:all@", "@SCHEMAS:all@",
                                              "@SCHEMAS:gnome-with-a-default@", "@SCHEMAS:mate@",
                                              "@SCHEMAS:desktop-overrides@", "@SCHEMAS:none@"}));
    // dconf keeps GVariants, of any type; GLib's key file any text.
    const bool in_dconf = chance(random, 50);
    std::vector<std::string> themes{"'ocean'", "'freedesktop'", "''", "42", "'x'"};
    std::vector<std::string> switches{"true", "false", "'yes'", "1"};
    if (!in_dconf) {
        themes.emplace_back("ocean");
        switches.emplace_back("yes");
    }
    std::string keys;
    for (const std::string path :
         {"org/gnome/desktop/sound", "org/mate/sound", "org/cinnamon/desktop/sound"}) {
        if (!chance(random, 50)) {
            continue;
        }
        keys += "[" + path + "]\n";
        if (chance(random, 60)) {
            keys += "theme-name=" + pick(random, themes) + "\n";
        }
        if (chance(random, 60)) {
            keys += "event-sounds=" + pick(random, switches) + "\n";
        }
    }
    if (!in_dconf) {
        made.environment.emplace_back("GSETTINGS_BACKEND=keyfile");
        made.files.push_back({"config/glib-2.0/settings/keyfile", keys});
    } else {
        made.environment.insert(made.environment.end(),
                                {"GSETTINGS_BACKEND=dconf", "DCONF_PROFILE={}/profile"});
        made.files.push_back({"profile", "user-db:user\n"});
        made.files.push_back({"dconf-keyfiles/user", keys});
    }
    return made;
}

// beepcheck's reading of the desktop's store against gsettings' for the
// store LINUX.md gives; GNOME's, which stands for any other desktop, counts
// only where it differs from the XDG defaults.
TEST(GeneratedGsettings, ReadAsGsettingsReadsThem)
{
    expect_the_same_readings<WithSchemas>(
        gsettings_case,
        [](WithSchemas &with, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            return beepcheck_reading(Place::desktops_store, with.in_it(environment, folder));
        },
        [](WithSchemas &with, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            const std::string schema = store_of(environment);
            if (schema.empty()) {
                return std::string("-\n-\n");
            }
            std::string reading = gsettings_reading(schema, with.in_it(environment, folder));
            if (schema == gnome_sound_schema) {
                const size_t line_end = reading.find('\n');
                const std::string theme = reading.substr(0, line_end);
                const std::string on = reading.substr(line_end + 1);
                reading =
                    (theme == "freedesktop" ? "-" : theme) + "\n" + (on == "on\n" ? "-\n" : on);
            }
            return reading;
        });
}

// A value of one of xfconf's types, as xfconfd writes it or as it cannot
// read it; none at all sometimes, which only a string may go without.
std::string xfconf_value(Random &random, const std::string &type)
{
    std::vector<std::string> values;
    if (type == "string") {
        values = {"ocean", "beepcheck-test", "", "a b", "ocean", "beepcheck-test"};
    } else if (type == "bool") {
        values = {"true", "false", "false", "true", "TRUE", "1", " true", "yes", ""};
    } else if (type == "double") {
        values = {"0.5", "1e3", "nan", "x", "1,5", " 2", ""};
    } else {
        values = {"0", "1", "-1", "300", "0x10", " 1", "1 ", "1x", "", "4294967296"};
    }
    if (chance(random, 4)) {
        return "";
    }
    return " value=\"" + pick(random, values) + "\"";
}

// A lock, or its other side, which locks for all but those it names: of
// everyone (which names no one), of no one, of the user running the tests,
// alone or in a list, and of the user's group, which has the user as a
// member only if it lists them.
std::string xfconf_lock(Random &random)
{
    const std::string user = getpwuid(geteuid())->pw_name;
    const std::string group = getgrgid(getegid())->gr_name;
    return pick(random, std::vector<std::string>{" locked", " locked", " unlocked"}) + "=\"" +
           pick(random, std::vector<std::string>{"*", "", user, "nobody;" + user, "@" + group,
                                                 " " + user}) +
           "\"";
}

// An attribute that xfconfd does not know where it stands, or one given
// twice, which it takes the second of.
std::string xfconf_odd_attribute(Random &random)
{
    return pick(random,
                std::vector<std::string>{" foo=\"1\"", " version=\"1.0\"",
                                         " name=\"SoundThemeName\"", " type=\"string\"",
                                         " value=\"ocean\"", " type=\"bool\" value=\"false\""});
}

// One of xfconf's property elements, with what it may hold: properties
// nest, two levels below the channel's at most.
// NOLINTNEXTLINE(misc-no-recursion): bounded by depth
std::string xfconf_property(Random &random, int depth)
{
    const std::vector<std::string> names{"Net",       "Net", "SoundThemeName", "EnableEventSounds",
                                         "ThemeName", "Gtk", "soundthemename", "",
                                         "a/b"};
    const std::string name = depth == 0
                                 ? pick(random, std::vector<std::string>{"Net", "Net", "Gtk"})
                                 : pick(random, names);
    const std::string type =
        depth == 0 && chance(random, 85)
            ? "empty"
            : pick(random, std::vector<std::string>{"empty", "string", "string", "string", "bool",
                                                    "bool", "bool", "int", "uint", "uchar",
                                                    "double", "array", "foo"});
    if (chance(random, 2)) {
        return "<" +
               pick(random, std::vector<std::string>{"value type=\"int\" value=\"1\"", "foo",
                                                     "property name=\"" + name + "\""}) +
               "/>";
    }
    std::string element = "<property name=\"" + name + "\" type=\"" + type + "\"";
    if (type != "empty" && type != "array" && type != "foo") {
        element += xfconf_value(random, type);
    }
    if (chance(random, 10)) {
        element += xfconf_lock(random);
    }
    if (chance(random, 10)) {
        element += xfconf_odd_attribute(random);
    }
    std::string children;
    if (type == "array") {
        const int count = std::uniform_int_distribution<int>(0, 2)(random);
        for (int i = 0; i < count; ++i) {
            const std::string value_type =
                pick(random, std::vector<std::string>{"string", "string", "int", "bool", "foo"});
            children += "<value type=\"" + value_type + "\"" + xfconf_value(random, value_type) +
                        (chance(random, 5) ? xfconf_odd_attribute(random) : "") + "/>";
        }
    }
    if (depth < 2 && (type == "empty" || chance(random, 20))) {
        const int count = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < count; ++i) {
            children += "\n" + std::string(2 * depth + 4, ' ') + xfconf_property(random, depth + 1);
        }
    }
    return element + (children.empty() ? "/>" : ">" + children + "</property>");
}

// xfconf's XML file of the channel xsettings, as xfconfd writes it, as
// hands leave it and as a crash cuts it short.
std::string xfconf_channel(Random &random)
{
    std::string file = chance(random, 90) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
    file += pick(random,
                 std::vector<std::string>{
                     "<channel name=\"xsettings\" version=\"1.0\">",
                     "<channel name=\"xsettings\" version=\"1.0\">",
                     "<channel name=\"xsettings\" version=\"1.0\">",
                     "<channel name=\"xsettings\" version=\"1.0\">", "<channel name=\"xsettings\">",
                     "<channel name=\"xsettings\" version=\"1.0\" locked=\"*\">",
                     "<channel name=\"xsettings\" version=\"1.0\" locked=\"\">",
                     "<channel name=\"other\" version=\"1.0\">", "<channel version=\"1.0\">",
                     "<channel version=\"2.0\" name=\"xsettings\">",
                     "<channel version=\"1\" name=\"xsettings\">",
                     "<channel version=\"1.5.2\" name=\"xsettings\">",
                     "<channel version=\"01.0\" name=\"xsettings\">",
                     "<channel name=\"xsettings\" version=\"1.0\"" + xfconf_lock(random) + ">",
                     "<channel name=\"xsettings\" version=\"1.0\"" + xfconf_lock(random) + ">",
                     "<channel name=\"xsettings\" version=\"1.0\"" + xfconf_odd_attribute(random) +
                         ">"}) +
            "\n";
    const int count = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < count; ++i) {
        file += "  " + xfconf_property(random, 0) + "\n";
    }
    if (chance(random, 90)) {
        file += "</channel>\n";
    }
    if (chance(random, 5)) {
        file += "<channel name=\"xsettings\" version=\"1.0\">" + xfconf_property(random, 0) +
                "</channel>\n";
    }
    if (chance(random, 12)) {
        file.resize(std::uniform_int_distribution<size_t>(0, file.size())(random));
    }
    return file;
}

// Xfce's channel, in the user's folder and the system's, /etc/xdg among
// them, named or not (xfconfd always reads it), in the folders' every form.
GeneratedCase xfconf_case(Random &random)
{
    GeneratedCase made;
    made.environment = configuration_folders(random);
    made.environment.insert(
        made.environment.end(),
        {"XDG_DATA_DIRS={}/data", "XDG_RUNTIME_DIR={}/run", "XDG_CURRENT_DESKTOP=XFCE"});
    if (chance(random, 15)) {
        made.environment.erase(std::remove_if(made.environment.begin(), made.environment.end(),
                                              [](const std::string &variable) {
                                                  return variable.rfind("XDG_CONFIG_DIRS=", 0) == 0;
                                              }),
                               made.environment.end());
        made.environment.push_back(
            "XDG_CONFIG_DIRS=" +
            pick(random, std::vector<std::string>{"{}/system-first:/etc/xdg:{}/system-second",
                                                  "/etc/xdg:{}/system-first"}));
    }
    in_configuration_folders(made, "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml", xfconf_channel,
                             random, 80, 40, 30);
    return made;
}

// beepcheck's reading of Xfce's files, where no xfconfd runs, and its
// reading through a running xfconfd, against what that xfconfd gives.
TEST(GeneratedXfconf, ReadAsXfconfdReadsThem)
{
    expect_the_same_readings<NoWorker>(
        xfconf_case,
        [](NoWorker &, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) {
            const std::string from_the_files =
                beepcheck_reading(Place::desktops_store, environment, folder);
            return from_the_files + "---\n" + from_the_files;
        },
        [](NoWorker &, const std::vector<std::string> &environment,
           const std::filesystem::path &folder) { return xfconfd_reading(environment, folder); });
}

// The settings module, the most parser-heavy code, reading generated
// files under memcheck, as the settings process reads them: in the tests'
// reader, which exits once every place has answered, so that memcheck's
// summary covers the whole of it. In the program, the settings process is
// ended with SIGKILL once the settings are decided, which leaves memcheck
// no time to report.
TEST(GeneratedUnderMemcheck, ReadWithoutMemoryErrorsOrLeaks)
{
    if (BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "memcheck cannot run a program built with sanitizers";
    }
    const std::uint64_t seed = generated_seed();
    constexpr int cases_each = 2;
    const std::vector<std::pair<std::string, GeneratedCase (*)(Random &)>> generators{
        {"kdeglobals", kdeglobals_case},
        {"settings.ini", gtk_settings_ini_case},
        {"xfconf", xfconf_case}};
    for (const auto &[format, generate] : generators) {
        for (int number = 0; number < cases_each; ++number) {
            Random random = case_random(seed, number);
            const GeneratedCase made = generate(random);
            ScratchDir folder;
            const std::filesystem::path report = folder.path() / "memcheck.log";
            const Outcome outcome =
                run({VALGRIND_PROGRAM,
                     {"--log-file=" + report.string(), "--error-exitcode=99", "--leak-check=full",
                      "--show-leak-kinds=definite,indirect",
                      "--errors-for-leak-kinds=definite,indirect", SETTINGS_READER_PROGRAM},
                     made.set_up(folder.path())});
            const std::string log = read_file(report);
            EXPECT_EQ(outcome.exit_status, 0)
                << "BEEPCHECK_SEED=" << seed << ", " << format << " case " << number << ":\n"
                << log << "in\n"
                << made.describe();
            EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
        }
    }
}

} // namespace
} // namespace beepcheck::test
