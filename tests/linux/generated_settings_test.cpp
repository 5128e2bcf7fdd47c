// SPDX-License-Identifier: MIT
//
// Each of beepcheck's readers of the desktops' settings against the
// format's own reader, asked at run time, on cases a seeded generator
// makes: the forms the reader accepts, and the malformed ones that a
// person, a tool or a crash makes. They have to agree on every case. A
// failure gives the seed, which BEEPCHECK_SEED replays, and the case;
// BEEPCHECK_GENERATED_CASES sets how many cases each reader gets.

#include "support/generated_cases.h"
#include "support/settings_oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

// What a test needs beside the readers: nothing.
struct NoWorker {};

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
        "Theme",         "Theme",         "Theme",      "Enable",        "Enable",
        "Enable",        "Theme[$i]",     "Enable[$i]", "Theme[de]",     "Theme[de_DE]",
        "Theme[fr]",     "Theme[fr_FR]",  "Theme[C]",   "Theme[en_US]",  "Theme[pt_BR]",
        "Theme[pt]",     "Theme[sr]",     "Enable[de]", "Enable[de_DE]", "Theme[]",
        "Theme[$i][de]", "Theme[de][$i]", "\\x54heme",  "En\\x61ble",    " Theme",
        "Theme ",        "theme",         "Theme[$a]",  "Theme[de][fr]", "Theme[",
        "Theme]",        "Theme[$ii]",    "The\\sme",   "Theme[$]",      "Theme[$x]"};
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

GeneratedCase kdeglobals_case(Random &random)
{
    GeneratedCase made;
    made.environment = {"HOME={}/home", "XDG_CONFIG_HOME={}/config",
                        "XDG_CONFIG_DIRS={}/system-first:{}/system-second",
                        "XDG_CURRENT_DESKTOP=KDE"};
    const std::vector<std::string> spoken = language(random);
    made.environment.insert(made.environment.end(), spoken.begin(), spoken.end());
    for (const auto &[folder, percent] :
         {std::pair{"config", 90}, std::pair{"system-first", 40}, std::pair{"system-second", 25}}) {
        if (chance(random, percent)) {
            made.files.push_back({std::string(folder) + "/kdeglobals", kdeglobals(random)});
        }
    }
    return made;
}

// Against each KDE's own reader installed: kreadconfig5, and kreadconfig6
// where Plasma 6's is there too.
TEST(GeneratedKdeglobals, ReadAsKdesOwnReaderReadsThem)
{
    for (const std::string &kreadconfig : kreadconfig_programs()) {
        SCOPED_TRACE(kreadconfig);
        expect_the_same_readings<NoWorker>(
            kdeglobals_case,
            [](NoWorker &, const std::vector<std::string> &environment) {
                return beepcheck_reading(Place::kdeglobals, environment);
            },
            [&kreadconfig](NoWorker &, const std::vector<std::string> &environment) {
                return kreadconfig_reading(kreadconfig, environment);
            });
    }
}

} // namespace
} // namespace beepcheck::test
