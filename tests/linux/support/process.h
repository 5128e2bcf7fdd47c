// SPDX-License-Identifier: MIT
//
// Runs programs under test as a user's shell would, but with everything they
// inherit spelled out: arguments, the whole environment, where standard
// output goes and whether they have a controlling terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace beepcheck::test {

enum class StandardOutput {
    captured,
    closed,
    full_device,
    pipe_without_reader, // a pipe whose read end is closed before the run
};
// For GoogleTest's messages about a test's parameters.
void PrintTo(StandardOutput output, std::ostream *os);

// How captured output is kept: in memory files, or in pipes, which a limit
// on file sizes does not apply to. A pipe holds 64 KiB, more than a verdict.
enum class Capture { memory_files, pipes };

// Where the program runs with respect to a terminal of its own.
enum class Terminal {
    none,           // in a session with no terminal
    foreground,     // a pseudo-terminal as its controlling terminal
    output_stopped, // the same, its output stopped as by Ctrl-S
    background,     // a background job there, with TOSTOP set
};

struct ResourceLimit {
    int resource; // RLIMIT_NOFILE, RLIMIT_STACK, ...
    rlim_t value; // both the soft and the hard limit
};

struct Invocation {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=value, the whole of it
    StandardOutput standard_output = StandardOutput::captured;
    bool standard_input_closed = false; // else /dev/null
    bool standard_error_closed = false; // else captured
    Capture capture = Capture::memory_files;
    // A terminal is the controlling terminal, never a standard stream.
    Terminal terminal = Terminal::none;
    // Typed on the terminal once the program has started; the terminal
    // then does not echo.
    std::string terminal_input{};
    std::vector<ResourceLimit> limits{};
    std::chrono::seconds time_limit{30};
    std::string working_directory{}; // empty: the test's own
};

struct Outcome {
    std::string standard_output;
    std::string standard_error;
    std::string terminal;            // what the program wrote to its terminal
    std::string terminal_input_left; // of terminal_input, what nobody read
    int exit_status = -1;            // -1 unless it exited normally; killed at its time limit too
    std::chrono::steady_clock::duration elapsed{};
    std::chrono::microseconds cpu_time{}; // in user and system mode
    long peak_memory_kib = 0;             // the most resident memory at once
    // Processes the program started and left behind: those still in its
    // session, or anywhere with its environment, once it has exited, but
    // for those on their way out; each as its pid, name, state, parent,
    // group, session and command line.
    std::vector<std::string> left_behind;
};

// Adds the variables to the invocation's environment.
void add_environment(Invocation &invocation, const std::vector<std::string> &variables);
// Sets one variable, NAME=value, in place of any it had.
void set_environment(Invocation &invocation, const std::string &variable);
// Removes the variable of that name.
void unset_environment(Invocation &invocation, const std::string &name);

Outcome run(const Invocation &invocation);
// Starts all the programs at once, then waits for each.
std::vector<Outcome> run_together(const std::vector<Invocation> &invocations);

// A program that runs beside a test, such as a sound server, stopped with
// the signal it expects when the test is done with it.
class BackgroundProcess {
public:
    BackgroundProcess(const Invocation &invocation, const std::string &output_path,
                      int stop_signal);
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;
    ~BackgroundProcess();

    // What it has written on standard error so far.
    std::string standard_error() const;
    void stop() noexcept;
    // Stops it with another signal, such as SIGKILL for a crash.
    void stop_with(int signal) noexcept;
    // Sends it the signal, and leaves it to it.
    void signal(int signal) const noexcept;
    // Stops it, as SIGSTOP does, and returns once it has stopped (or
    // ended): a signal only reaches a process that runs on another core
    // some time after kill() has returned.
    void suspend() const noexcept;

private:
    pid_t pid_ = -1;
    int standard_error_ = -1;
    int stop_signal_;
};

// Checks until the check passes, or after a while (ten seconds unless
// given) fails the test's set-up, saying what it waited for and what the
// awaited process said.
void wait_until(const std::function<bool()> &ready, const BackgroundProcess &awaited,
                const std::string &waited_for,
                std::chrono::seconds patience = std::chrono::seconds(10));

// The file's contents; empty where it cannot be read.
std::string read_file(const std::filesystem::path &file);

} // namespace beepcheck::test
