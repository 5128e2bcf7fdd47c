// SPDX-License-Identifier: MIT
//
// Conditions a user's machine may be in, the sound libraries' faults among
// them, and the ways services and scripts start programs: beepcheck still
// gives its one line, quietly and within its bound, and the server gets the
// sound it should.

#include "linux_layer.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;

class HostileConditions;

struct HostileCase {
    std::string name;
    Server server;
    Terminal terminal;
    // What the case does to the run, beyond the server and the terminal.
    void (*arrange)(Invocation &run, HostileConditions &test);
    // On standard output: a verdict, nothing where output goes nowhere, or
    // either verdict where the libraries decide.
    std::optional<std::string> standard_output;
    // The samples the live server is to have cached, one a line.
    std::string cached = "";
};

// Its name, in GoogleTest's messages.
void PrintTo(const HostileCase &row, std::ostream *os)
{
    *os << row.name;
}

class HostileConditions : public LinuxLayer, public ::testing::WithParamInterface<HostileCase> {
public:
    // For the arrangements.
    using LinuxLayer::own_theme;
    using LinuxLayer::scratch;
};

// The theme most cases play: a good warning sound and a good bell.
void good_theme(Invocation &run, HostileConditions &test)
{
    add_environment(run, test.own_theme({{"dialog-warning", 0.5}, {"bell", 0.3}}));
}

void crafted_vorbis(Invocation &run, HostileConditions &test)
{
    add_environment(
        run, test.own_theme({{"dialog-warning", 0.5, SoundFile::vorbis_claiming_no_samples}}));
}

// Its child aborts in the decoder, so its fresh child plays the bell.
void crafted_vorbis_and_a_good_bell(Invocation &run, HostileConditions &test)
{
    add_environment(run,
                    test.own_theme({{"dialog-warning", 0.5, SoundFile::vorbis_claiming_no_samples},
                                    {"bell", 0.3}}));
}

void theme_sound_is_a_fifo(Invocation &run, HostileConditions &test)
{
    add_environment(run, test.own_theme({{"dialog-warning", 0.5, SoundFile::fifo}}));
}

// What the user types while it runs is theirs, not a sound library's.
void theme_sound_is_the_terminal(Invocation &run, HostileConditions &test)
{
    add_environment(run,
                    test.own_theme({{"dialog-warning", 0.5, SoundFile::terminal}, {"bell", 0.3}}));
    run.terminal_input = "what the user typed\n";
}

void blocking_library(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    add_environment(run, {"LD_LIBRARY_PATH=" BLOCKING_LIBRARY_FOLDER});
}

// With no PULSE_SERVER, libpulse looks for the user's server in
// XDG_RUNTIME_DIR, which here is a plain file.
void runtime_dir_is_a_file(Invocation &run, HostileConditions &test)
{
    const std::string file = (test.scratch.path() / "not-a-folder").string();
    write_file(file, "");
    unset_environment(run, "PULSE_SERVER");
    set_environment(run, "XDG_RUNTIME_DIR=" + file);
}

// A service account's: the sound themes are the system's, and no user data
// folder can be used.
void home_is_dev_null(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    unset_environment(run, "XDG_DATA_HOME");
    set_environment(run, "HOME=/dev/null");
}

void data_home_is_a_file(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    const std::string file = (test.scratch.path() / "not-a-folder").string();
    write_file(file, "");
    set_environment(run, "XDG_DATA_HOME=" + file);
}

void bad_client_conf(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    write_file(test.scratch.path() / "home/.config/pulse/client.conf",
               "this line is not a setting\n");
}

void four_file_descriptors(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    run.limits.push_back({RLIMIT_NOFILE, 4});
}

void small_stack(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    run.limits.push_back({RLIMIT_STACK, rlim_t{128} * 1024});
}

// Closed, as services, cron and launchers often leave them.
template <bool input, bool output, bool error>
void closed_streams(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    run.standard_input_closed = input;
    run.standard_output = output ? StandardOutput::closed : StandardOutput::captured;
    run.standard_error_closed = error;
}

void output_pipe_without_reader(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    run.standard_output = StandardOutput::pipe_without_reader;
}

// No file may grow, but pipes may: the verdict and the messages come
// through them.
void file_size_limit_zero(Invocation &run, HostileConditions &test)
{
    good_theme(run, test);
    run.limits.push_back({RLIMIT_FSIZE, 0});
    run.capture = Capture::pipes;
}

std::vector<HostileCase> hostile_cases()
{
    std::vector<HostileCase> cases{
        {"blocking_library", Server::none, Terminal::none, blocking_library, "test failed \n"},
        {"four_file_descriptors", Server::none, Terminal::foreground, four_file_descriptors,
         "test passed \n"},
        {"terminal_output_stopped", Server::none, Terminal::output_stopped, good_theme,
         "test failed \n"},
        {"background_job_with_tostop", Server::none, Terminal::background, good_theme,
         "test failed \n"},
        {"runtime_dir_is_a_file", Server::none, Terminal::none, runtime_dir_is_a_file,
         "test failed \n"},
    };
    for (const Server server : live_servers) {
        const std::string on = name_of(server) + "_";
        const std::vector<HostileCase> on_live_server{
            {on + "crafted_vorbis", server, Terminal::none, crafted_vorbis, "test failed \n"},
            {on + "crafted_vorbis_and_a_good_bell", server, Terminal::none,
             crafted_vorbis_and_a_good_bell, "test passed \n", "bell\n"},
            {on + "theme_sound_is_a_fifo", server, Terminal::none, theme_sound_is_a_fifo,
             "test failed \n"},
            {on + "theme_sound_is_the_terminal", server, Terminal::foreground,
             theme_sound_is_the_terminal, "test passed \n", "bell\n"},
            {on + "blocking_library", server, Terminal::foreground, blocking_library,
             "test passed \n"},
            // libpulse complains about it, and plays all the same.
            {on + "bad_client_conf", server, Terminal::none, bad_client_conf, "test passed \n",
             "dialog-warning\n"},
            {on + "four_file_descriptors", server, Terminal::none, four_file_descriptors,
             "test failed \n"},
            {on + "closed_input_and_output", server, Terminal::none,
             closed_streams<true, true, false>, "", "dialog-warning\n"},
            {on + "closed_input_and_error", server, Terminal::none,
             closed_streams<true, false, true>, "test passed \n", "dialog-warning\n"},
            {on + "closed_output_and_error", server, Terminal::none,
             closed_streams<false, true, true>, "", "dialog-warning\n"},
            {on + "closed_standard_streams", server, Terminal::none,
             closed_streams<true, true, true>, "", "dialog-warning\n"},
            {on + "output_pipe_without_reader", server, Terminal::none, output_pipe_without_reader,
             "", "dialog-warning\n"},
            {on + "file_size_limit_zero", server, Terminal::none, file_size_limit_zero,
             "test passed \n", "dialog-warning\n"},
            {on + "home_is_dev_null", server, Terminal::none, home_is_dev_null, "test passed \n",
             "dialog-warning\n"},
            {on + "data_home_is_a_file", server, Terminal::none, data_home_is_a_file,
             "test passed \n", "dialog-warning\n"},
            // Whether libpulse's thread fits in it is libpulse's affair.
            {on + "small_stack", server, Terminal::none, small_stack, std::nullopt},
        };
        cases.insert(cases.end(), on_live_server.begin(), on_live_server.end());
    }
    return cases;
}

// Every case runs with core dumps on, in a working folder of its own, which
// has to stay empty: a library that aborts must leave no core file there.
TEST_P(HostileConditions, GiveOneQuietVerdictWithinTheBound)
{
    const HostileCase &hostile = GetParam();
    Invocation run_it = beepcheck(hostile.server, hostile.terminal);
    const std::filesystem::path work = scratch.folder("work");
    run_it.working_directory = work.string();
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    run_it.limits.push_back({RLIMIT_CORE, core.rlim_max});
    hostile.arrange(run_it, *this);

    const Outcome outcome = run(run_it);

    expect_one_quiet_verdict(outcome, hostile.standard_output);
    // The verdict comes within its bound, 5.5 s for a sound that has to be
    // streamed; a hang would meet the 30 s time limit.
    EXPECT_LT(outcome.elapsed, 6s);
    EXPECT_TRUE(std::filesystem::is_empty(work));
    EXPECT_EQ(outcome.terminal_input_left, run_it.terminal_input);
    if (hostile.server != Server::none && hostile.standard_output) {
        EXPECT_EQ(cached_samples(), hostile.cached);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileConditions, ::testing::ValuesIn(hostile_cases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace beepcheck::test
