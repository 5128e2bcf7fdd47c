// Runs programs under test as a user's shell would, but with everything they
// inherit spelled out: arguments, the whole environment, where standard
// output goes and whether they have a controlling terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace beepcheck::test {

enum class StandardOutput { captured, closed, full_device };

struct Invocation {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=value, the whole of it
    StandardOutput standard_output = StandardOutput::captured;
    // A pseudo-terminal as the controlling terminal, not as a standard
    // stream; without it the program runs in a session with no terminal.
    bool on_terminal = false;
    std::chrono::seconds time_limit{30};
};

struct Outcome {
    std::string standard_output;
    std::string standard_error;
    std::string terminal; // what the program wrote to its terminal
    int exit_status = -1; // -1 unless it exited normally; killed at its time limit too
    std::chrono::steady_clock::duration elapsed{};
    std::chrono::microseconds cpu_time{}; // in user and system mode
    long peak_memory_kib = 0;             // the most resident memory at once
};

Outcome run(const Invocation &invocation);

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

private:
    pid_t pid_ = -1;
    int standard_error_ = -1;
    int stop_signal_;
};

} // namespace beepcheck::test
