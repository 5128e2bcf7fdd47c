// SPDX-License-Identifier: MIT

#include "linux_layer.h"

#include "support/process.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"
#include "support/x11_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {

std::string name_of(Server server)
{
    switch (server) {
    case Server::pulseaudio:
        return name_of(ServerKind::pulseaudio);
    case Server::pipewire:
        return name_of(ServerKind::pipewire);
    case Server::none:
        return "no_server";
    case Server::hung:
        return "hung_server";
    case Server::crashed_pulseaudio:
        return "crashed_pulseaudio";
    case Server::crashed_pipewire:
        return "crashed_pipewire";
    }
    // Each enumerator returns above, so only a value cast from outside the enumeration gets here.
    return "";
}

void PrintTo(Server server, std::ostream *os)
{
    *os << name_of(server);
}

// Asking for the address starts the server on first use, so a test calls this before anything that
// reads live_server(), such as run_recorded() or cached_samples().
Invocation LinuxLayer::beepcheck(Server server, Terminal terminal,
                                 const std::vector<std::string> &extra_environment)
{
    Invocation invocation{
        BEEPCHECK_PROGRAM, {}, sound_client_environment(scratch, address_of(server))};
    // Applied after the base environment, so that a theme's XDG_DATA_HOME from own_theme() wins
    // over one already set there.
    for (const std::string &variable : extra_environment) {
        set_environment(invocation, variable);
    }
    invocation.terminal = terminal;
    return invocation;
}

std::vector<std::string> LinuxLayer::own_theme(const std::vector<ThemeSound> &sounds,
                                               const std::string &name)
{
    const std::filesystem::path themes = scratch.folder("theme");
    write_sound_theme(themes, sounds, name);
    // Both variables name the one folder, so neither the user's nor the system's own themes stand
    // in for a sound left out of this one.
    return {"XDG_DATA_DIRS=" + themes.string(), "XDG_DATA_HOME=" + themes.string()};
}

// Needs a live server already started: live_server() dereferences the optional unchecked. An empty
// cache gives an empty string.
std::string LinuxLayer::cached_samples() const
{
    // One line a sample: its index, name, and what it holds.
    std::istringstream listing(live_server().pactl({"list", "short", "samples"}));
    std::string names;
    // For a line "0 bell s16le ...", index takes "0", name takes "bell" and getline drops the
    // rest, so the next round starts on a fresh line.
    for (std::string index, name, rest; listing >> index >> name && std::getline(listing, rest);) {
        names += name + "\n";
    }
    return names;
}

LinuxLayer::RecordedRun LinuxLayer::run_recorded(const Invocation &invocation)
{
    SinkRecording recording(live_server(), scratch);
    Outcome outcome = run(invocation);
    // Braced initializers are evaluated left to right, and the run is over by then, so the
    // recording stops only after the program has exited.
    return {std::move(outcome), recording.stop()};
}

Recording LinuxLayer::played_by_a_gtk_program(const Invocation &like)
{
    // A sample left by an earlier beepcheck run would otherwise be played from the cache, and the
    // recording would show that sound instead of this program's.
    live_server().ask({"remove-sample", "dialog-warning"});
    const PrivateDisplay display(scratch);
    Invocation gtk_program{CANBERRA_GTK_PLAY_PROGRAM, {"--id=dialog-warning"}, like.environment};
    set_environment(gtk_program, "DISPLAY=" + display.name());
    return run_recorded(gtk_program).recording;
}

// A test has at most one live server, shared by the four live and crashed values: the first one
// asked for decides its kind, and later calls return the same address.
std::string LinuxLayer::address_of(Server server)
{
    switch (server) {
    case Server::pulseaudio:
    case Server::pipewire:
    case Server::crashed_pulseaudio:
    case Server::crashed_pipewire:
        if (!live_server_) {
            const bool pulseaudio =
                server == Server::pulseaudio || server == Server::crashed_pulseaudio;
            live_server_.emplace(scratch,
                                 pulseaudio ? ServerKind::pulseaudio : ServerKind::pipewire);
            if (server == Server::crashed_pulseaudio || server == Server::crashed_pipewire) {
                // Inside the first-time branch, so the server is killed once; the object stays,
                // still giving the address for clients to try.
                live_server_->crash();
            }
        }
        return live_server_->address();
    case Server::hung:
        if (!hung_server_) {
            hung_server_.emplace(scratch);
        }
        return hung_server_->address();
    case Server::none:
        break;
    }
    return no_server_address(scratch);
}

// The EXPECT checks don't stop at the first failure, so one bad run reports everything that went
// wrong with it.
void expect_one_quiet_verdict(const Outcome &outcome, const std::optional<std::string> &verdict)
{
    if (verdict) {
        EXPECT_EQ(outcome.standard_output, *verdict);
    } else {
        EXPECT_TRUE(outcome.standard_output == "test passed \n" ||
                    outcome.standard_output == "test failed \n")
            << outcome.standard_output;
    }
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

} // namespace beepcheck::test
