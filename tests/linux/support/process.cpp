// SPDX-License-Identifier: MIT

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd_(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

Descriptor checked(int fd, const std::string &what)
{
    if (fd < 0) {
        fail(what);
    }
    return Descriptor(fd);
}

Descriptor memory_file(const char *name)
{
    return checked(memfd_create(name, MFD_CLOEXEC), "memfd_create");
}

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text; // end of file, or a terminal whose other side is gone
        }
    }
}

std::string contents(int memory_fd)
{
    if (lseek(memory_fd, 0, SEEK_SET) < 0) {
        fail("lseek");
    }
    return read_all(memory_fd);
}

std::vector<char *> pointers_to(const std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string &s : strings) {
        pointers.push_back(const_cast<char *>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Where the child's streams go; -1 leaves one closed.
struct ChildStreams {
    int standard_input = -1;
    int standard_output = -1;
    int standard_error = -1;
    int terminal = -1;
    bool background = false; // a background job on the terminal
};

// In the child, after fork: runs the rest of it as a job of its own process
// group, which is not the terminal's foreground group, and exits as it does.
// A job that its terminal stops is ended and reported as 125.
void continue_as_background_job()
{
    const pid_t job = fork();
    if (job < 0) {
        _exit(126);
    }
    if (job == 0) {
        setpgid(0, 0);
        return;
    }
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        _exit(125);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

// Puts `fd` on `stream`, or leaves the stream closed for -1.
void put_on(int fd, int stream)
{
    if (fd < 0) {
        close(stream);
    } else if (fd != stream) {
        dup2(fd, stream);
    }
}

pid_t spawn(const Invocation &invocation, const ChildStreams &streams)
{
    std::vector<std::string> argv_strings{invocation.program};
    argv_strings.insert(argv_strings.end(), invocation.arguments.begin(),
                        invocation.arguments.end());
    const std::vector<char *> argv = pointers_to(argv_strings);
    const std::vector<char *> envp = pointers_to(invocation.environment);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. A test that dies
        // takes what it started with it, even a sound server.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent) {
            _exit(126);
        }
        setsid();
        if (streams.terminal >= 0 && ioctl(streams.terminal, TIOCSCTTY, 0) < 0) {
            _exit(126);
        }
        if (streams.background) {
            continue_as_background_job();
        }
        if (!invocation.working_directory.empty() &&
            chdir(invocation.working_directory.c_str()) < 0) {
            _exit(126);
        }
        // Moved clear of 0 to 2 first, so that putting one stream in place
        // cannot close another's source.
        int sources[] = {streams.standard_input, streams.standard_output, streams.standard_error};
        for (int &source : sources) {
            if (source >= 0) {
                source = fcntl(source, F_DUPFD, 10);
            }
        }
        put_on(sources[0], STDIN_FILENO);
        put_on(sources[1], STDOUT_FILENO);
        put_on(sources[2], STDERR_FILENO);
        close_range(3, ~0U, 0);
        // Last: a limit on descriptors or file sizes is the program's, not
        // this set-up's.
        for (const ResourceLimit &limit : invocation.limits) {
            const rlimit value{limit.value, limit.value};
            if (setrlimit(limit.resource, &value) < 0) {
                _exit(126);
            }
        }
        execve(invocation.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Reaps the child if it exits before the deadline, with what it used; false
// if it is still running then.
bool wait_until(pid_t pid, Clock::time_point deadline, int &status, rusage &usage)
{
    // Through syscall: some of Debian 12's C libraries declare pidfd_open
    // without C linkage for C++.
    const Descriptor exited =
        checked(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), "pidfd_open");
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait_for{exited.get(), POLLIN, 0};
        const int ready = poll(&wait_for, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            fail("poll");
        }
        if (ready == 0) {
            return false;
        }
        if (wait4(pid, &status, 0, &usage) < 0) {
            fail("wait4");
        }
        return true;
    }
}

// Reaps the child, killing it if it has not exited by the deadline.
void reap_by(pid_t pid, Clock::time_point deadline, int &status, rusage &usage) noexcept
{
    bool exited = false;
    try {
        exited = wait_until(pid, deadline, status, usage);
    } catch (const std::system_error &) {
        // Unable to wait with a deadline; the kill below still ends it.
    }
    if (!exited) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
}

// Whether a process's NUL-separated environment holds the entry.
bool environment_holds(const std::filesystem::path &process, const std::string &entry)
{
    std::ifstream environment(process / "environ", std::ios::binary);
    for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable == entry) {
            return true;
        }
    }
    return false;
}

// Whether a process is on its way out, and so not left behind: it has
// begun to exit (PF_EXITING among the flags /proc/PID/stat gives), or has
// a SIGKILL waiting for it, as a child of a process that has just died
// has where it asked for one then.
bool dying(const std::filesystem::path &process, unsigned flags)
{
    constexpr unsigned exiting = 0x4;
    if ((flags & exiting) != 0) {
        return true;
    }
    std::ifstream status(process / "status");
    constexpr unsigned long long kill_bit = 1ULL << (SIGKILL - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if ((std::strtoull(line.c_str() + 7, nullptr, 16) & kill_bit) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The processes in the given session or with the given entry in their
// environment, each told as Outcome::left_behind tells it.
std::vector<std::string> processes_of(pid_t session, const std::string &environment_entry)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // pid (name) state ppid pgrp session ..., where the name may hold
        // blanks and parentheses of its own.
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            continue;
        }
        char state = '?';
        int parent = 0;
        int group = 0;
        int its_session = 0;
        unsigned flags = 0;
        const bool read = std::sscanf(stat.c_str() + name_end + 1, " %c %d %d %d %*d %*d %u",
                                      &state, &parent, &group, &its_session, &flags) == 5;
        if (read && dying(entry.path(), flags)) {
            continue;
        }
        if ((read && its_session == session) ||
            environment_holds(entry.path(), environment_entry)) {
            std::string command_line;
            std::getline(std::ifstream(entry.path() / "cmdline"), command_line);
            std::replace(command_line.begin(), command_line.end(), '\0', ' ');
            found.push_back(stat.substr(0, name_end + 1) + " " + state + ", parent " +
                            std::to_string(parent) + ", group " + std::to_string(group) +
                            ", session " + std::to_string(its_session) + ": " + command_line);
        }
    }
    return found;
}

// Makes a pseudo-terminal: the test's side, and the side the program gets
// as its terminal, set up as the invocation asks.
void open_terminal(Terminal kind, bool echo, Descriptor &test_side, Descriptor &program_side)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) {
        fail("openpty");
    }
    test_side.reset(master);
    program_side.reset(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, O_NONBLOCK);
    if (kind == Terminal::output_stopped && tcflow(slave, TCOOFF) < 0) {
        fail("tcflow");
    }
    termios settings{};
    if (tcgetattr(slave, &settings) < 0) {
        fail("tcgetattr");
    }
    if (kind == Terminal::background) {
        settings.c_lflag |= TOSTOP;
    }
    if (!echo) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    if (tcsetattr(slave, TCSANOW, &settings) < 0) {
        fail("tcsetattr");
    }
}

// A place to capture one stream: the test's end and the program's.
struct Capturing {
    Descriptor test_end;
    Descriptor program_end;
};

Capturing capturing(Capture capture, const char *name)
{
    if (capture == Capture::memory_files) {
        Descriptor file = memory_file(name);
        const int program_end = checked(fcntl(file.get(), F_DUPFD_CLOEXEC, 0), "dup").release();
        return {std::move(file), Descriptor(program_end)};
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        fail("pipe2");
    }
    // What a process left behind still holds must not keep the test waiting.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return {Descriptor(ends[0]), Descriptor(ends[1])};
}

std::string captured(Capture capture, const Descriptor &test_end)
{
    return capture == Capture::memory_files ? contents(test_end.get()) : read_all(test_end.get());
}

// The marker in the environment of each run, to find what it left behind.
std::string run_marker()
{
    static int runs = 0;
    return "BEEPCHECK_TEST_RUN=" + std::to_string(getpid()) + "-" + std::to_string(++runs);
}

// One program under test, from its start until it has been reaped.
class StartedRun {
public:
    explicit StartedRun(const Invocation &invocation)
        : invocation_(invocation), marker_(run_marker())
    {
        Invocation marked = invocation;
        marked.environment.push_back(marker_);
        ChildStreams streams;
        const Descriptor no_input = checked(open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
        if (!invocation.standard_input_closed) {
            streams.standard_input = no_input.get();
        }
        Descriptor program_output;
        switch (invocation.standard_output) {
        case StandardOutput::captured: {
            Capturing output = capturing(invocation.capture, "stdout");
            output_ = std::move(output.test_end);
            program_output = std::move(output.program_end);
            break;
        }
        case StandardOutput::full_device:
            program_output = checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
            break;
        case StandardOutput::pipe_without_reader:
            program_output = std::move(capturing(Capture::pipes, "stdout").program_end);
            break;
        case StandardOutput::closed:
            break;
        }
        streams.standard_output = program_output.get();
        Descriptor program_error;
        if (!invocation.standard_error_closed) {
            Capturing error = capturing(invocation.capture, "stderr");
            error_ = std::move(error.test_end);
            program_error = std::move(error.program_end);
            streams.standard_error = program_error.get();
        }
        if (invocation.terminal != Terminal::none) {
            open_terminal(invocation.terminal, invocation.terminal_input.empty(), terminal_,
                          terminal_reader_);
            streams.terminal = terminal_reader_.get();
        }
        streams.background = invocation.terminal == Terminal::background;

        start_ = Clock::now();
        pid_ = spawn(marked, streams);
        // Through syscall: some of Debian 12's C libraries declare
        // pidfd_open without C linkage for C++.
        exited_ = checked(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)), "pidfd_open");
        if (!invocation.terminal_input.empty() &&
            write(terminal_.get(), invocation.terminal_input.data(),
                  invocation.terminal_input.size()) < 0) {
            fail("typing on the terminal");
        }
    }

    const Descriptor &exited() const { return exited_; }
    Clock::time_point deadline() const { return start_ + invocation_.time_limit; }
    bool reaped() const { return reaped_; }

    // Reaps it, killed first where it has run out of time.
    void reap(bool kill_first)
    {
        if (kill_first) {
            kill(pid_, SIGKILL);
        }
        while (wait4(pid_, &status_, 0, &usage_) < 0 && errno == EINTR) {
        }
        elapsed_ = Clock::now() - start_;
        reaped_ = true;
    }

    Outcome outcome() const
    {
        Outcome outcome;
        outcome.elapsed = elapsed_;
        outcome.cpu_time =
            std::chrono::seconds(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
            std::chrono::microseconds(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec);
        outcome.peak_memory_kib = usage_.ru_maxrss;
        outcome.exit_status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        outcome.left_behind = processes_of(pid_, marker_);
        if (output_.get() >= 0) {
            outcome.standard_output = captured(invocation_.capture, output_);
        }
        if (error_.get() >= 0) {
            outcome.standard_error = captured(invocation_.capture, error_);
        }
        if (terminal_.get() >= 0) {
            outcome.terminal = read_all(terminal_.get());
            // The program has gone, so the test's end of its terminal reads
            // what was typed and left.
            fcntl(terminal_reader_.get(), F_SETFL, O_NONBLOCK);
            outcome.terminal_input_left = read_all(terminal_reader_.get());
        }
        return outcome;
    }

private:
    const Invocation &invocation_;
    std::string marker_;
    Descriptor output_;
    Descriptor error_;
    Descriptor terminal_;
    // The program's side of the terminal, which the test keeps open to read
    // the input left there.
    Descriptor terminal_reader_;
    Clock::time_point start_;
    pid_t pid_ = -1;
    Descriptor exited_;
    bool reaped_ = false;
    int status_ = 0;
    rusage usage_{};
    Clock::duration elapsed_{};
};

// Reaps each run as it exits, or kills it at its time limit.
void reap_all(std::vector<std::unique_ptr<StartedRun>> &runs)
{
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<StartedRun *> waiting;
        auto next_deadline = Clock::time_point::max();
        for (const auto &started : runs) {
            if (!started->reaped()) {
                watched.push_back({started->exited().get(), POLLIN, 0});
                waiting.push_back(started.get());
                next_deadline = std::min(next_deadline, started->deadline());
            }
        }
        if (waiting.empty()) {
            return;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(next_deadline - Clock::now());
        const int ready =
            poll(watched.data(), watched.size(), static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (watched[i].revents != 0) {
                waiting[i]->reap(false);
            } else if (Clock::now() >= waiting[i]->deadline()) {
                waiting[i]->reap(true);
            }
        }
    }
}

} // namespace

void add_environment(Invocation &invocation, const std::vector<std::string> &variables)
{
    invocation.environment.insert(invocation.environment.end(), variables.begin(), variables.end());
}

void unset_environment(Invocation &invocation, const std::string &name)
{
    const std::string prefix = name + "=";
    auto &environment = invocation.environment;
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&prefix](const std::string &entry) {
                                         return entry.compare(0, prefix.size(), prefix) == 0;
                                     }),
                      environment.end());
}

void set_environment(Invocation &invocation, const std::string &variable)
{
    unset_environment(invocation, variable.substr(0, variable.find('=')));
    invocation.environment.push_back(variable);
}

std::vector<Outcome> run_together(const std::vector<Invocation> &invocations)
{
    std::vector<std::unique_ptr<StartedRun>> runs;
    runs.reserve(invocations.size());
    try {
        for (const Invocation &invocation : invocations) {
            runs.push_back(std::make_unique<StartedRun>(invocation));
        }
    } catch (...) {
        // What has started is not left running.
        for (const auto &started : runs) {
            started->reap(true);
        }
        throw;
    }
    reap_all(runs);
    std::vector<Outcome> outcomes;
    outcomes.reserve(runs.size());
    for (const auto &started : runs) {
        outcomes.push_back(started->outcome());
    }
    return outcomes;
}

void PrintTo(StandardOutput output, std::ostream *os)
{
    switch (output) {
    case StandardOutput::captured:
        *os << "captured";
        break;
    case StandardOutput::closed:
        *os << "closed";
        break;
    case StandardOutput::full_device:
        *os << "full_device";
        break;
    case StandardOutput::pipe_without_reader:
        *os << "pipe_without_reader";
        break;
    }
}

Outcome run(const Invocation &invocation)
{
    return run_together({invocation}).front();
}

BackgroundProcess::BackgroundProcess(const Invocation &invocation, const std::string &output_path,
                                     int stop_signal)
    : stop_signal_(stop_signal)
{
    const Descriptor output = checked(
        open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), output_path);
    const Descriptor no_input = checked(open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
    Descriptor error = memory_file("stderr");
    pid_ = spawn(invocation, {no_input.get(), output.get(), error.get()});
    standard_error_ = error.release();
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
    if (standard_error_ >= 0) {
        close(standard_error_);
    }
}

std::string BackgroundProcess::standard_error() const
{
    return contents(standard_error_);
}

void BackgroundProcess::stop() noexcept
{
    stop_with(stop_signal_);
}

void BackgroundProcess::stop_with(int signal) noexcept
{
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, signal);
    int status = 0;
    rusage usage{};
    reap_by(pid_, Clock::now() + std::chrono::seconds(5), status, usage);
    pid_ = -1;
}

void BackgroundProcess::signal(int signal) const noexcept
{
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

void BackgroundProcess::suspend() const noexcept
{
    if (pid_ <= 0 || kill(pid_, SIGSTOP) < 0) {
        return;
    }
    // WNOWAIT: an end that came first is left for stop() to reap.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

void wait_until(const std::function<bool()> &ready, const BackgroundProcess &awaited,
                const std::string &waited_for, std::chrono::seconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (ready()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(waited_for + ": " + awaited.standard_error());
}

std::string read_file(const std::filesystem::path &file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace beepcheck::test
