// SPDX-License-Identifier: MIT
//
// What the tests of the real beepcheck on the Linux platform layer share:
// the sound servers it may meet, a fixture that runs it as a user would,
// and the promise every run keeps.
#pragma once

#include "support/duration_printer.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace beepcheck::test {

enum class Server {
    pulseaudio,
    pipewire,
    none,
    hung,
    // A server killed with SIGKILL, its socket left behind.
    crashed_pulseaudio,
    crashed_pipewire,
};

constexpr Server live_servers[] = {Server::pulseaudio, Server::pipewire};

std::string name_of(Server server);
// For GoogleTest's messages about a test's parameters.
void PrintTo(Server server, std::ostream *os);

// The verdict is promised within this long of the spawn, as a test measures
// it from outside: from before the fork to the reaped exit. A sanitized
// build, whose exit checks for leaks, is allowed this much more.
constexpr auto verdict_bound = std::chrono::milliseconds(3500);
constexpr auto sanitizer_margin = std::chrono::milliseconds(BEEPCHECK_SANITIZED ? 100 : 0);

// A test's own theme, other than the default one.
constexpr const char *other_theme = "beepcheck-test";

class LinuxLayer : public ::testing::Test {
protected:
    // beepcheck as a user would run it, talking to the given sound server;
    // the extra environment takes the place of what it names.
    Invocation beepcheck(Server server, Terminal terminal = Terminal::none,
                         const std::vector<std::string> &extra_environment = {});

    // Writes a sound theme of the test's own; the environment that makes
    // libcanberra look for themes there, the same for every theme written.
    std::vector<std::string> own_theme(const std::vector<ThemeSound> &sounds,
                                       const std::string &name = default_theme);

    // The home and configuration folder of the program under test.
    std::filesystem::path home() const { return scratch.path() / "home"; }
    std::filesystem::path config_home() const { return home() / ".config"; }

    // The live server the test has started.
    const PrivateSoundServer &live_server() const { return *live_server_; }
    // The names of the samples in the live server's cache, one a line.
    std::string cached_samples() const;

    struct RecordedRun {
        Outcome outcome;
        Recording recording; // of the sink, until it had played out
    };

    // Runs the program with the live server's sink recorded, from before the
    // run until the server has played out what it was asked to play.
    RecordedRun run_recorded(const Invocation &invocation);

    // What a GTK program plays for the event dialog-warning, through
    // libcanberra as a GTK dialog does, in the environment of the run
    // given, on a display of the test's own: canberra-gtk-play, with the
    // event's sample taken out of the live server's cache first.
    Recording played_by_a_gtk_program(const Invocation &like);

    ScratchDir scratch;

private:
    // Starts what the server needs for this test, the first time; its
    // address.
    std::string address_of(Server server);

    std::optional<PrivateSoundServer> live_server_;
    std::optional<HungSoundServer> hung_server_;
};

// What every run promises: one verdict line, the one given where it is
// known, nothing on standard error, exit status 0 and nothing left behind.
void expect_one_quiet_verdict(const Outcome &outcome,
                              const std::optional<std::string> &verdict = std::nullopt);

} // namespace beepcheck::test
