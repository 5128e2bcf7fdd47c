// SPDX-License-Identifier: MIT

#include "settings_oracles.h"

#include "process.h"

#include <stdexcept>

namespace beepcheck::test {
namespace {

std::string checked_output(const Invocation &invocation)
{
    const Outcome outcome = run(invocation);
    if (outcome.exit_status != 0) {
        throw std::runtime_error(invocation.program + " failed: " + outcome.standard_error);
    }
    return outcome.standard_output;
}

} // namespace

std::string beepcheck_reading(Place place, const std::vector<std::string> &environment)
{
    return checked_output(
        {SETTINGS_READER_PROGRAM, {std::to_string(static_cast<int>(place))}, environment});
}

std::vector<std::string> kreadconfig_programs()
{
    std::vector<std::string> programs{KREADCONFIG5_PROGRAM};
    if (const std::string six = KREADCONFIG6_PROGRAM; !six.empty()) {
        programs.push_back(six);
    }
    return programs;
}

std::string kreadconfig_reading(const std::string &kreadconfig,
                                const std::vector<std::string> &environment)
{
    const std::vector<std::string> sounds{"--file", "kdeglobals", "--group", "Sounds", "--key"};
    // Nothing a test writes: it stands for a theme that is not set.
    const std::string not_set = "(not set)";
    std::vector<std::string> theme = sounds;
    theme.insert(theme.end(), {"Theme", "--default", not_set});
    std::string name = checked_output({kreadconfig, theme, environment});
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    // A boolean comes as the exit status, 0 for true: one that is not set
    // comes as either default.
    const auto enabled = [&](const char *by_default) {
        std::vector<std::string> enable = sounds;
        enable.insert(enable.end(), {"Enable", "--type", "bool", "--default", by_default});
        return run({kreadconfig, enable, environment}).exit_status == 0;
    };
    const bool on_by_default = enabled("true");
    const bool on_otherwise = enabled("false");
    return (name == not_set ? "-" : name) + "\n" +
           (on_by_default != on_otherwise ? "-"
            : on_by_default               ? "on"
                                          : "off") +
           "\n";
}

} // namespace beepcheck::test
