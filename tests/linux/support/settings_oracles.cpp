// SPDX-License-Identifier: MIT

#include "settings_oracles.h"

#include "printable.h"
#include "process.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

// The program run where GTK's own files are the case's, in a mount
// namespace of its own, where the environment's GTK_SYSTEM_FILES names the
// case's folder; as it is elsewhere.
Invocation with_gtks_own_files(Invocation invocation)
{
    // The equals sign belongs to the prefix, so a variable whose name merely begins the same way
    // does not match.
    const std::string prefix = "GTK_SYSTEM_FILES=";
    std::string folder;
    for (const std::string &variable : invocation.environment) {
        if (variable.rfind(prefix, 0) == 0) {
            // There is no break, so the last of several settings wins.
            folder = variable.substr(prefix.size());
        }
    }
    if (folder.empty()) {
        return invocation;
    }
    // Each pair is a mount target, a colon and a subfolder of the case's folder, which the shell
    // sees as $1. A subfolder that does not exist is skipped, leaving the system's own files
    // visible there. A failed mount ends the run with 126, so the program never reads the wrong
    // files. The shift drops the folder, and exec then lets the program's own exit status come
    // through.
    const std::string mount_them =
        std::string("for pair in /usr/share/gtk-3.0:") + gtk_data_folder +
        " /etc/gtk-3.0:" + gtk_configuration_folder +
        "; do [ ! -d \"$1/${pair#*:}\" ] || mount --bind \"$1/${pair#*:}\" \"${pair%%:*}\" "
        "|| exit 126; done; shift; exec \"$@\"";
    // Mapping to root in a new user namespace is what lets an ordinary user mount. The second sh
    // becomes $0, which makes the folder $1 and the program $2. The program has to be copied in
    // here, before unshare takes its place below.
    std::vector<std::string> arguments{
        "--user", "--map-root-user", "--mount", "sh", "-c", mount_them, "sh",
        folder,   invocation.program};
    arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    invocation.arguments = arguments;
    invocation.program = UNSHARE_PROGRAM;
    return invocation;
}

std::string checked_output(const Invocation &given)
{
    const Invocation invocation = with_gtks_own_files(given);
    const Outcome outcome = run(invocation);
    // This also catches -1, the status of a program that was killed or ran out of time.
    if (outcome.exit_status != 0) {
        throw std::runtime_error(invocation.program + " failed: " + outcome.standard_error);
    }
    return outcome.standard_output;
}

} // namespace

std::string beepcheck_reading(Place place, const std::vector<std::string> &environment,
                              const std::filesystem::path &working_folder)
{
    // The place travels as its enum's number in decimal, the reader's only argument.
    Invocation reader{
        SETTINGS_READER_PROGRAM, {std::to_string(static_cast<int>(place))}, environment};
    reader.working_directory = working_folder.string();
    return checked_output(reader);
}

std::string beepcheck_decision(const std::vector<std::string> &environment)
{
    return checked_output({SETTINGS_READER_PROGRAM, {}, environment});
}

std::string beepcheck_backend(const std::vector<std::string> &environment)
{
    return checked_output({SETTINGS_READER_PROGRAM, {"backend"}, environment});
}

std::string gtk_reading(const std::vector<std::string> &environment, bool backend,
                        const std::filesystem::path &working_folder)
{
    Invocation gtk{GTK_SOUND_SETTINGS_PROGRAM,
                   backend ? std::vector<std::string>{"--backend"} : std::vector<std::string>{},
                   environment};
    gtk.working_directory = working_folder.string();
    // Wrapped here and passed straight to run(), because checked_output() would wrap it a second
    // time and throw on the statuses handled below.
    gtk = with_gtks_own_files(gtk);
    const Outcome outcome = run(gtk);
    // GTK 3.24 crashes on some malformed XSETTINGS properties.
    if (outcome.exit_status < 0) {
        // A run stopped at its time limit has a negative status too, and so also reads as empty.
        return "";
    }
    // The program's own word for no display opened.
    if (backend && outcome.exit_status == 2) {
        return "none\n";
    }
    if (outcome.exit_status != 0) {
        throw std::runtime_error(gtk.program + " failed: " + outcome.standard_error);
    }
    return outcome.standard_output;
}

std::string gsettings_reading(const std::string &schema,
                              const std::vector<std::string> &environment)
{
    // A string comes quoted, as GVariant writes it; the tests' names need no
    // escapes.
    const auto value = [&](const char *key) {
        // Uses run() directly, since a failed read is an answer here: it becomes "-".
        const Outcome read = run({GSETTINGS_PROGRAM, {"get", schema, key}, environment});
        std::string text = read.standard_output;
        if (read.exit_status != 0 || text.empty()) {
            return std::string("-");
        }
        // Drops the newline that ends the output.
        text.pop_back();
        // 'ocean' in quotes becomes ocean, while a bare true stays as it is. The size check keeps
        // a lone quote from being cut.
        return text.size() >= 2 && text.front() == '\'' ? text.substr(1, text.size() - 2) : text;
    };
    const std::string on = value("event-sounds");
    return printable(value("theme-name")) + "\n" +
           (on == "true"    ? "on"
            : on == "false" ? "off"
                            : "-") +
           "\n";
}

std::string xfconfd_reading(const std::vector<std::string> &environment,
                            const std::filesystem::path &working_folder)
{
    // $1 is xfconfd, $2 gdbus and $3 the settings reader. The wait keeps the call from racing the
    // daemon's start; if the name never appears, exit 1 makes checked_output() throw. A failed
    // call does not end the script, so the separator and the reader's output still follow.
    const std::string script = "\"$1\" & \"$2\" wait --session --timeout 10 org.xfce.Xfconf || "
                               "exit 1; \"$2\" call --session --dest org.xfce.Xfconf "
                               "--object-path /org/xfce/Xfconf --method "
                               "org.xfce.Xfconf.GetAllProperties xsettings /Net; echo ---; "
                               "exec \"$3\" 2";
    Invocation session{
        DBUS_RUN_SESSION_PROGRAM,
        {"--", "sh", "-c", script, "sh", XFCONFD_PROGRAM, GDBUS_PROGRAM, SETTINGS_READER_PROGRAM},
        environment};
    session.working_directory = working_folder.string();
    const std::string answer = checked_output(session);
    // ({'/Net/SoundThemeName': <'ocean'>, '/Net/EnableEventSounds': <true>},)
    // The tests' names need no escapes. An xfconfd that a file takes down
    // answers nothing, and gives neither.
    std::smatch found;
    std::string reading;
    // Each property is searched for by itself, so their order in the answer does not matter.
    reading += std::regex_search(answer, found, std::regex("'/Net/SoundThemeName': <'([^']*)'>"))
                   ? printable(found[1]) + "\n"
                   : "-\n";
    reading +=
        std::regex_search(answer, found, std::regex("'/Net/EnableEventSounds': <(true|false)>"))
            ? (found[1] == "true" ? "on\n" : "off\n")
            : "-\n";
    // The separator stays in the result, between xfconfd's two lines and what the reader printed.
    // It is there to be found, as a script that stopped before the echo has already thrown.
    return reading + answer.substr(answer.find("---\n"));
}

std::vector<std::string> kreadconfig_programs()
{
    std::vector<std::string> programs{KREADCONFIG5_PROGRAM};
    // The second program is optional: an empty path leaves it out.
    if (const std::string six = KREADCONFIG6_PROGRAM; !six.empty()) {
        programs.push_back(six);
    }
    return programs;
}

std::string kreadconfig_reading(const std::string &kreadconfig,
                                const std::vector<std::string> &environment,
                                const std::filesystem::path &working_folder)
{
    // Ends in --key, so whatever is appended has to begin with the key's name.
    const std::vector<std::string> sounds{"--file", "kdeglobals", "--group", "Sounds", "--key"};
    // Nothing a test writes: it stands for a theme that is not set.
    const std::string not_set = "(not set)";
    std::vector<std::string> theme = sounds;
    theme.insert(theme.end(), {"Theme", "--default", not_set});
    Invocation read_theme{kreadconfig, theme, environment};
    read_theme.working_directory = working_folder.string();
    std::string name = checked_output(read_theme);
    // Only the final newline goes. A theme set to nothing thus stays an empty name, distinct from
    // the "-" of one not set.
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    // A boolean comes as the exit status, 0 for true: one that is not set
    // comes as either default.
    const auto enabled = [&](const char *by_default) {
        std::vector<std::string> enable = sounds;
        enable.insert(enable.end(), {"Enable", "--type", "bool", "--default", by_default});
        Invocation read_switch{kreadconfig, enable, environment};
        read_switch.working_directory = working_folder.string();
        // Not checked_output(), which would throw on the non-zero status that means false.
        return run(read_switch).exit_status == 0;
    };
    // A key that is set gives the same answer under both defaults: false and false is off. One
    // that is not set echoes each default, true and then false, and the difference gives "-".
    const bool on_by_default = enabled("true");
    const bool on_otherwise = enabled("false");
    return (name == not_set ? "-" : printable(name)) + "\n" +
           (on_by_default != on_otherwise ? "-"
            : on_by_default               ? "on"
                                          : "off") +
           "\n";
}

} // namespace beepcheck::test
