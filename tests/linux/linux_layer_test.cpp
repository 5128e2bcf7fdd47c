// The real beepcheck on the Linux platform layer, against real sound servers
// and real terminals.

#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;

enum class Server { live, none, hung };

class LinuxLayer : public ::testing::Test {
protected:
    // beepcheck as a user would run it, talking to the given sound server.
    Invocation beepcheck(const std::string &server_address, bool on_terminal,
                         const std::vector<std::string> &extra_environment = {})
    {
        std::vector<std::string> environment = sound_client_environment(scratch, server_address);
        environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
        Invocation invocation{BEEPCHECK_PROGRAM, {}, environment};
        invocation.on_terminal = on_terminal;
        return invocation;
    }

    Outcome run_beepcheck(const std::string &server_address, bool on_terminal,
                          const std::vector<std::string> &extra_environment = {})
    {
        return run(beepcheck(server_address, on_terminal, extra_environment));
    }

    // The environment that makes libcanberra use a theme of the test's own.
    std::vector<std::string> own_theme(const std::vector<ThemeSound> &sounds)
    {
        const auto data_dir = scratch.folder("theme");
        write_sound_theme(data_dir, sounds);
        return {"XDG_DATA_DIRS=" + data_dir.string(), "XDG_DATA_HOME=" + data_dir.string()};
    }

    // Starts a sound server of the given kind for this test; its address.
    std::string server_address(Server kind)
    {
        switch (kind) {
        case Server::live:
            return live_server_.emplace(scratch).address();
        case Server::hung:
            return hung_server_.emplace(scratch).address();
        case Server::none:
            break;
        }
        return no_server_address(scratch);
    }

    ScratchDir scratch;

private:
    std::optional<PrivateSoundServer> live_server_;
    std::optional<HungSoundServer> hung_server_;
};

TEST_F(LinuxLayer, PlaysTheDesktopsWarningSoundAndPasses)
{
    const PrivateSoundServer server(scratch);
    SinkRecording recording(server, scratch);
    const Outcome outcome = run_beepcheck(server.address(), true);
    const double audible = audible_seconds(recording.stop());

    EXPECT_EQ(outcome.standard_output, "test passed \n");
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.terminal, "") << "the bell is only for when no sound is played";
    EXPECT_GT(audible, 0.1);
}

struct ThemeCase {
    std::string name;
    std::vector<ThemeSound> sounds;
    double expected_seconds; // how long the sound that should play lasts
};

class ThemeFallback : public LinuxLayer, public ::testing::WithParamInterface<ThemeCase> {};

// Tones of different lengths tell which event was played, and a recording
// as long as the tone shows the sound was not cut off at exit.
TEST_P(ThemeFallback, PlaysTheBestEventTheThemeHasToTheEnd)
{
    const PrivateSoundServer server(scratch);
    SinkRecording recording(server, scratch);
    const Outcome outcome = run_beepcheck(server.address(), true, own_theme(GetParam().sounds));
    const double audible = audible_seconds(recording.stop());

    EXPECT_EQ(outcome.standard_output, "test passed \n");
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.terminal, "");
    EXPECT_NEAR(audible, GetParam().expected_seconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, ThemeFallback,
    ::testing::Values(ThemeCase{"warning_and_bell", {{"dialog-warning", 1.0}, {"bell", 0.4}}, 1.0},
                      ThemeCase{"bell_only", {{"bell", 0.4}}, 0.4}),
    [](const auto &info) { return info.param.name; });

TEST_F(LinuxLayer, RingsTheTerminalBellWhenTheThemeHasNeitherSound)
{
    const PrivateSoundServer server(scratch);
    SinkRecording recording(server, scratch);
    const Outcome outcome = run_beepcheck(server.address(), true, own_theme({}));

    EXPECT_EQ(outcome.standard_output, "test passed \n");
    EXPECT_EQ(outcome.terminal, "\a");
    EXPECT_EQ(audible_seconds(recording.stop()), 0.0);
}

TEST_F(LinuxLayer, StopsWaitingForALongSoundAfterFiveSeconds)
{
    const PrivateSoundServer server(scratch);
    const Outcome outcome =
        run_beepcheck(server.address(), false, own_theme({{"dialog-warning", 20.0}}));

    EXPECT_EQ(outcome.standard_output, "test passed \n");
    EXPECT_GT(outcome.elapsed, 4s);
    EXPECT_LT(outcome.elapsed, 8s);
}

struct SilentServerCase {
    std::string name;
    Server server;
    bool on_terminal;
    std::string standard_output;
    std::string terminal;
};

class WithoutASoundServer : public LinuxLayer,
                            public ::testing::WithParamInterface<SilentServerCase> {};

TEST_P(WithoutASoundServer, FallsBackToTheTerminalBellWithinTheBound)
{
    const Outcome outcome =
        run_beepcheck(server_address(GetParam().server), GetParam().on_terminal);

    EXPECT_EQ(outcome.standard_output, GetParam().standard_output);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.terminal, GetParam().terminal);
    // Unbounded, libcanberra would wait 30 s on a hung server.
    EXPECT_LT(outcome.elapsed, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WithoutASoundServer,
    ::testing::Values(
        SilentServerCase{"none_no_terminal", Server::none, false, "test failed \n", ""},
        SilentServerCase{"none_on_terminal", Server::none, true, "test passed \n", "\a"},
        SilentServerCase{"hung_no_terminal", Server::hung, false, "test failed \n", ""},
        SilentServerCase{"hung_on_terminal", Server::hung, true, "test passed \n", "\a"}),
    [](const auto &info) { return info.param.name; });

class UnderMemcheck : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// Memcheck runs the program some fifty times slower, so a live server's
// answer may miss the 2 s bound and either verdict may come; whatever path
// the run takes has to be free of memory errors and leaks.
TEST_P(UnderMemcheck, FindsNoMemoryErrors)
{
    if (BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "memcheck cannot run a program built with sanitizers";
    }
    Invocation memcheck = beepcheck(server_address(GetParam()), false);
    memcheck.arguments = {"--quiet",
                          "--error-exitcode=99",
                          "--leak-check=full",
                          "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect",
                          memcheck.program};
    memcheck.program = VALGRIND_PROGRAM;
    const Outcome outcome = run(memcheck);

    EXPECT_TRUE(outcome.standard_output == "test passed \n" ||
                outcome.standard_output == "test failed \n")
        << outcome.standard_output;
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, UnderMemcheck, ::testing::Values(Server::live, Server::hung),
                         [](const auto &info) {
                             return info.param == Server::live ? "live" : "hung";
                         });

} // namespace
} // namespace beepcheck::test
