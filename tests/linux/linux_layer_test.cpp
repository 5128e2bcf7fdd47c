// SPDX-License-Identifier: MIT
//
// The real beepcheck on the Linux platform layer, against real sound servers
// and real terminals.

#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;

enum class Server { pulseaudio, pipewire, none, hung };

constexpr Server live_servers[] = {Server::pulseaudio, Server::pipewire};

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
    }
    return "";
}

// The environment that makes libcanberra use a theme of the test's own.
std::vector<std::string> theme_environment(const ScratchDir &scratch,
                                           const std::vector<ThemeSound> &sounds)
{
    const std::filesystem::path theme = scratch.folder("theme");
    write_sound_theme(theme, sounds);
    return {"XDG_DATA_DIRS=" + theme.string(), "XDG_DATA_HOME=" + theme.string()};
}

class LinuxLayer : public ::testing::Test {
protected:
    // beepcheck as a user would run it, talking to the given sound server.
    Invocation beepcheck(Server server, Terminal terminal = Terminal::none,
                         const std::vector<std::string> &extra_environment = {})
    {
        std::vector<std::string> environment =
            sound_client_environment(scratch, address_of(server));
        environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
        Invocation invocation{BEEPCHECK_PROGRAM, {}, environment};
        invocation.terminal = terminal;
        return invocation;
    }

    std::vector<std::string> own_theme(const std::vector<ThemeSound> &sounds)
    {
        return theme_environment(scratch, sounds);
    }

    // The live server the test has started.
    const PrivateSoundServer &live_server() const { return *live_server_; }

    struct RecordedRun {
        Outcome outcome;
        double audible_seconds; // how long the sink played sound
    };

    // Runs the program with the live server's sink recorded, from before the
    // run until the server has played out what it was asked to play.
    RecordedRun run_recorded(const Invocation &invocation)
    {
        SinkRecording recording(live_server(), scratch);
        Outcome outcome = run(invocation);
        return {std::move(outcome), audible_seconds(recording.stop())};
    }

    ScratchDir scratch;

private:
    // Starts a sound server of the given kind for this test, the first time;
    // its address.
    std::string address_of(Server server)
    {
        switch (server) {
        case Server::pulseaudio:
        case Server::pipewire:
            if (!live_server_) {
                live_server_.emplace(scratch, server == Server::pulseaudio ? ServerKind::pulseaudio
                                                                           : ServerKind::pipewire);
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

    std::optional<PrivateSoundServer> live_server_;
    std::optional<HungSoundServer> hung_server_;
};

// What every run promises: one verdict line, the one given where it is
// known, nothing on standard error, exit status 0 and nothing left behind.
void expect_one_quiet_verdict(const Outcome &outcome,
                              const std::optional<std::string> &verdict = std::nullopt)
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
    EXPECT_EQ(outcome.left_behind, 0);
}

class OnALiveServer : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// A tone long enough to tell a program that returns at once from one that
// waits for the sound.
constexpr double long_tone = 3.0;

TEST_P(OnALiveServer, QueuesTheWarningSoundAndExitsWhileItPlaysOnInFull)
{
    Invocation run_it = beepcheck(GetParam(), Terminal::foreground,
                                  own_theme({{"dialog-warning", long_tone}, {"bell", 0.4}}));
    const auto [outcome, audible] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "") << "the bell is only for when no sound is played";
    EXPECT_LT(outcome.elapsed, 1.5s);
    EXPECT_NEAR(audible, long_tone, 0.1);
    const std::string cache = live_server().pactl({"list", "samples"});
    EXPECT_NE(cache.find("Name: dialog-warning"), std::string::npos) << cache;
    EXPECT_NE(cache.find("media.role = \"event\""), std::string::npos) << cache;
}

// The server plays the event from its cache, not from the theme: a theme
// whose sound has changed since still gets the first one.
TEST_P(OnALiveServer, PlaysTheSoundFromTheServersCacheOnTheNextRun)
{
    const Invocation first =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", long_tone}}));
    EXPECT_EQ(run(first).standard_output, "test passed \n");
    live_server().wait_until_quiet();
    const Invocation second =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", 0.5}}));

    const auto [outcome, audible] = run_recorded(second);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_LT(outcome.elapsed, 1.5s);
    EXPECT_NEAR(audible, long_tone, 0.1);
}

TEST_P(OnALiveServer, RingsTheTerminalBellWhenTheThemeHasNeitherSound)
{
    const auto [outcome, audible] =
        run_recorded(beepcheck(GetParam(), Terminal::foreground, own_theme({})));

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "\a");
    EXPECT_EQ(audible, 0.0);
}

// 100 s of 44.1 kHz stereo are 17.6 MB, more than the 16 MiB that one entry
// of the server's cache may hold. It plays until the call's 5.5 s bound, less
// what the server still held in its buffers then (up to 2 s on PulseAudio).
TEST_P(OnALiveServer, StreamsASoundTooLargeForTheCacheUntilTheBound)
{
    const Invocation run_it =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", 100.0}}));
    const auto [outcome, audible] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_GT(outcome.elapsed, 5s);
    EXPECT_LT(outcome.elapsed, 8s);
    EXPECT_GT(audible, 3.0);
    EXPECT_EQ(live_server().pactl({"list", "short", "samples"}), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, OnALiveServer, ::testing::ValuesIn(live_servers),
                         [](const auto &info) { return name_of(info.param); });

struct ThemeCase {
    std::string name;
    std::vector<ThemeSound> sounds;
    double expected_seconds; // how long the sound that should play lasts
};

class ThemeFallback : public LinuxLayer,
                      public ::testing::WithParamInterface<std::tuple<Server, ThemeCase>> {};

// Tones of different lengths tell which event was played, and a recording
// as long as the tone shows it was heard in full.
TEST_P(ThemeFallback, PlaysTheBestEventTheThemeHasInFull)
{
    const auto &[server, theme] = GetParam();
    const Invocation run_it = beepcheck(server, Terminal::foreground, own_theme(theme.sounds));
    const auto [outcome, audible] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "");
    EXPECT_NEAR(audible, theme.expected_seconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, ThemeFallback,
    ::testing::Combine(::testing::ValuesIn(live_servers),
                       ::testing::Values(ThemeCase{"warning_and_bell",
                                                   {{"dialog-warning", 1.0}, {"bell", 0.4}},
                                                   1.0},
                                         ThemeCase{"bell_only", {{"bell", 0.4}}, 0.4})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// Conditions a user's machine may be in, the sound libraries' faults among
// them; beepcheck still gives its one line, quietly and within its bound.
struct HostileCase {
    std::string name;
    Server server;
    Terminal terminal;
    // What the case does to the run, beyond the server and the terminal.
    void (*arrange)(Invocation &run, const ScratchDir &scratch);
    std::optional<std::string> standard_output; // the verdict, where it is known
};

class HostileConditions : public LinuxLayer, public ::testing::WithParamInterface<HostileCase> {};

void add_environment(Invocation &run, const std::vector<std::string> &variables)
{
    run.environment.insert(run.environment.end(), variables.begin(), variables.end());
}

void leave_as_it_is(Invocation & /*run*/, const ScratchDir & /*scratch*/) {}

void crafted_vorbis(Invocation &run, const ScratchDir &scratch)
{
    add_environment(run, theme_environment(scratch, {{"dialog-warning", 0.5,
                                                      SoundFile::vorbis_claiming_no_samples}}));
}

void theme_sound_is_a_fifo(Invocation &run, const ScratchDir &scratch)
{
    add_environment(run, theme_environment(scratch, {{"dialog-warning", 0.5, SoundFile::fifo}}));
}

void blocking_library(Invocation &run, const ScratchDir & /*scratch*/)
{
    add_environment(run, {"LD_LIBRARY_PATH=" BLOCKING_LIBRARY_FOLDER});
}

// With no PULSE_SERVER, libpulse looks for the user's server in
// XDG_RUNTIME_DIR, which here is a plain file.
void runtime_dir_is_a_file(Invocation &run, const ScratchDir &scratch)
{
    const std::string file = (scratch.path() / "not-a-folder").string();
    std::ofstream(file) << "";
    std::vector<std::string> environment;
    for (const std::string &variable : run.environment) {
        if (variable.rfind("PULSE_SERVER=", 0) != 0 && variable.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    environment.push_back("XDG_RUNTIME_DIR=" + file);
    run.environment = environment;
}

void bad_client_conf(Invocation & /*run*/, const ScratchDir &scratch)
{
    std::filesystem::create_directories(scratch.path() / "home/.config/pulse");
    std::ofstream(scratch.path() / "home/.config/pulse/client.conf")
        << "this line is not a setting\n";
}

void four_file_descriptors(Invocation &run, const ScratchDir & /*scratch*/)
{
    run.limits.push_back({RLIMIT_NOFILE, 4});
}

void small_stack(Invocation &run, const ScratchDir & /*scratch*/)
{
    run.limits.push_back({RLIMIT_STACK, rlim_t{128} * 1024});
}

std::vector<HostileCase> hostile_cases()
{
    std::vector<HostileCase> cases{
        {"blocking_library", Server::none, Terminal::none, blocking_library, "test failed \n"},
        {"four_file_descriptors", Server::none, Terminal::foreground, four_file_descriptors,
         "test passed \n"},
        {"terminal_output_stopped", Server::none, Terminal::output_stopped, leave_as_it_is,
         "test failed \n"},
        {"background_job_with_tostop", Server::none, Terminal::background, leave_as_it_is,
         "test failed \n"},
        {"runtime_dir_is_a_file", Server::none, Terminal::none, runtime_dir_is_a_file,
         "test failed \n"},
    };
    const std::vector<HostileCase> on_live_server{
        {"crafted_vorbis", Server::none, Terminal::none, crafted_vorbis, "test failed \n"},
        {"theme_sound_is_a_fifo", Server::none, Terminal::none, theme_sound_is_a_fifo,
         "test failed \n"},
        {"blocking_library", Server::none, Terminal::foreground, blocking_library,
         "test passed \n"},
        // libpulse complains about it, and plays all the same.
        {"bad_client_conf", Server::none, Terminal::none, bad_client_conf, "test passed \n"},
        {"four_file_descriptors", Server::none, Terminal::none, four_file_descriptors,
         "test failed \n"},
        // Whether libpulse's thread fits in it is libpulse's affair.
        {"small_stack", Server::none, Terminal::none, small_stack, std::nullopt},
    };
    for (const Server server : live_servers) {
        for (HostileCase hostile : on_live_server) {
            hostile.name = name_of(server) + "_" + hostile.name;
            hostile.server = server;
            cases.push_back(hostile);
        }
    }
    return cases;
}

TEST_P(HostileConditions, GiveOneQuietVerdictWithinTheBound)
{
    const HostileCase &hostile = GetParam();
    Invocation run_it = beepcheck(hostile.server, hostile.terminal);
    hostile.arrange(run_it, scratch);
    const Outcome outcome = run(run_it);

    expect_one_quiet_verdict(outcome, hostile.standard_output);
    // The verdict comes within 3 s; a hang would meet the 30 s time limit.
    EXPECT_LT(outcome.elapsed, 6s);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileConditions, ::testing::ValuesIn(hostile_cases()),
                         [](const auto &info) { return info.param.name; });

struct SilentServerCase {
    std::string name;
    Server server;
    Terminal terminal;
    std::string standard_output;
    std::string terminal_output;
};

class WithoutASoundServer : public LinuxLayer,
                            public ::testing::WithParamInterface<SilentServerCase> {};

TEST_P(WithoutASoundServer, FallsBackToTheTerminalBellWithinTheBound)
{
    const Outcome outcome = run(beepcheck(GetParam().server, GetParam().terminal));

    expect_one_quiet_verdict(outcome, GetParam().standard_output);
    EXPECT_EQ(outcome.terminal, GetParam().terminal_output);
    // Unbounded, libcanberra would wait 30 s on a hung server.
    EXPECT_LT(outcome.elapsed, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WithoutASoundServer,
    ::testing::Values(
        SilentServerCase{"none_no_terminal", Server::none, Terminal::none, "test failed \n", ""},
        SilentServerCase{"none_on_terminal", Server::none, Terminal::foreground, "test passed \n",
                         "\a"},
        SilentServerCase{"hung_no_terminal", Server::hung, Terminal::none, "test failed \n", ""},
        SilentServerCase{"hung_on_terminal", Server::hung, Terminal::foreground, "test passed \n",
                         "\a"}),
    [](const auto &info) { return info.param.name; });

class UnderMemcheck : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// Memcheck runs the program some fifty times slower, so a live server's
// answer may miss the 2 s bound and either verdict may come; whatever path
// the run takes has to be free of memory errors and leaks, in the program
// and in the child that talks to the sound server.
TEST_P(UnderMemcheck, FindsNoMemoryErrorsInTheProgramOrItsChild)
{
    if (BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "memcheck cannot run a program built with sanitizers";
    }
    const std::filesystem::path reports = scratch.folder("memcheck");
    Invocation memcheck = beepcheck(GetParam());
    memcheck.arguments = {"--quiet",
                          "--log-file=" + (reports / "%p").string(),
                          "--error-exitcode=99",
                          "--leak-check=full",
                          "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect",
                          memcheck.program};
    memcheck.program = VALGRIND_PROGRAM;
    const Outcome outcome = run(memcheck);

    expect_one_quiet_verdict(outcome);
    // One report for each process, empty when memcheck found nothing.
    int processes = 0;
    for (const auto &report : std::filesystem::directory_iterator(reports)) {
        ++processes;
        std::ifstream file(report.path());
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(text, "") << report.path();
    }
    EXPECT_EQ(processes, 2) << "memcheck followed the program and its child";
}

INSTANTIATE_TEST_SUITE_P(Servers, UnderMemcheck,
                         ::testing::Values(Server::pulseaudio, Server::pipewire, Server::hung),
                         [](const auto &info) { return name_of(info.param); });

} // namespace
} // namespace beepcheck::test
