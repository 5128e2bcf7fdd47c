// SPDX-License-Identifier: MIT

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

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

pid_t spawn(const Invocation &invocation, const ChildStreams &streams)
{
    std::vector<std::string> argv_strings{invocation.program};
    argv_strings.insert(argv_strings.end(), invocation.arguments.begin(),
                        invocation.arguments.end());
    const std::vector<char *> argv = pointers_to(argv_strings);
    const std::vector<char *> envp = pointers_to(invocation.environment);
    const Descriptor no_input = checked(open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");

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
        for (const ResourceLimit &limit : invocation.limits) {
            const rlimit value{limit.value, limit.value};
            if (setrlimit(limit.resource, &value) < 0) {
                _exit(126);
            }
        }
        dup2(no_input.get(), STDIN_FILENO);
        if (streams.standard_output >= 0) {
            dup2(streams.standard_output, STDOUT_FILENO);
        } else {
            close(STDOUT_FILENO);
        }
        dup2(streams.standard_error, STDERR_FILENO);
        close_range(3, ~0U, 0);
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

int exit_status_of(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many processes are in the given session.
int processes_in_session(pid_t session)
{
    int count = 0;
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
        int its_session = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %*c %*d %*d %d", &its_session) == 1 &&
            its_session == session) {
            ++count;
        }
    }
    return count;
}

// Makes a pseudo-terminal: the test's side, and the side the program gets
// as its terminal, set up as the invocation asks.
void open_terminal(Terminal kind, Descriptor &test_side, Descriptor &program_side)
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
    if (kind == Terminal::background) {
        termios settings{};
        if (tcgetattr(slave, &settings) < 0) {
            fail("tcgetattr");
        }
        settings.c_lflag |= TOSTOP;
        if (tcsetattr(slave, TCSANOW, &settings) < 0) {
            fail("tcsetattr");
        }
    }
}

} // namespace

Outcome run(const Invocation &invocation)
{
    Descriptor output;
    switch (invocation.standard_output) {
    case StandardOutput::captured:
        output = memory_file("stdout");
        break;
    case StandardOutput::full_device:
        output = checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
        break;
    case StandardOutput::closed:
        break;
    }
    const Descriptor error = memory_file("stderr");
    Descriptor terminal_side;
    Descriptor program_side;
    if (invocation.terminal != Terminal::none) {
        open_terminal(invocation.terminal, terminal_side, program_side);
    }

    Outcome outcome;
    const auto start = Clock::now();
    const pid_t pid = spawn(invocation, {output.get(), error.get(), program_side.get(),
                                         invocation.terminal == Terminal::background});
    program_side.reset();
    int status = 0;
    rusage usage{};
    reap_by(pid, start + invocation.time_limit, status, usage);
    outcome.elapsed = Clock::now() - start;
    outcome.cpu_time = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    outcome.peak_memory_kib = usage.ru_maxrss;
    outcome.exit_status = exit_status_of(status);
    outcome.left_behind = processes_in_session(pid);
    if (invocation.standard_output == StandardOutput::captured) {
        outcome.standard_output = contents(output.get());
    }
    outcome.standard_error = contents(error.get());
    if (invocation.terminal != Terminal::none) {
        outcome.terminal = read_all(terminal_side.get());
    }
    return outcome;
}

BackgroundProcess::BackgroundProcess(const Invocation &invocation, const std::string &output_path,
                                     int stop_signal)
    : stop_signal_(stop_signal)
{
    const Descriptor output = checked(
        open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), output_path);
    Descriptor error = memory_file("stderr");
    pid_ = spawn(invocation, {output.get(), error.get(), -1});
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
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, stop_signal_);
    int status = 0;
    rusage usage{};
    reap_by(pid_, Clock::now() + std::chrono::seconds(5), status, usage);
    pid_ = -1;
}

} // namespace beepcheck::test
