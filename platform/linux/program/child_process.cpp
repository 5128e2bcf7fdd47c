// SPDX-License-Identifier: MIT

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

namespace beepcheck::platform {
namespace {

bool silence_standard_streams()
{
    const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_device < 0) {
        return false;
    }
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (dup2(null_device, stream) < 0) {
            return false;
        }
    }
    // Where a standard stream was closed, /dev/null has taken its place.
    if (null_device > STDERR_FILENO) {
        close(null_device);
    }
    return true;
}

// Closes every descriptor above the standard streams but the two given,
// which are above them; -1 keeps none.
bool keep_only(int one, int other)
{
    unsigned from = STDERR_FILENO + 1;
    for (const int kept : {std::min(one, other), std::max(one, other)}) {
        if (kept < 0) {
            continue;
        }
        const auto fd = static_cast<unsigned>(kept);
        if (fd > from && close_range(from, fd - 1, 0) != 0) {
            return false;
        }
        from = fd + 1;
    }
    return close_range(from, ~0U, 0) == 0;
}

} // namespace

int above_standard_streams(int fd)
{
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

bool make_pipe(int &reader, int &writer)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        return false;
    }
    reader = above_standard_streams(ends[0]);
    writer = above_standard_streams(ends[1]);
    if (reader >= 0 && writer >= 0) {
        return true;
    }
    close(reader);
    close(writer);
    reader = writer = -1;
    return false;
}

void close_end(int &fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

bool isolate_child(pid_t parent, int own_end, int other_own_end)
{
    const rlimit no_core_file{0, 0};
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && setsid() >= 0 &&
           setrlimit(RLIMIT_CORE, &no_core_file) == 0 && silence_standard_streams() &&
           keep_only(own_end, other_own_end);
}

void end_child(pid_t child)
{
    // The group first, while the child is there to hold its id: a group
    // whose leader has been reaped may have another process's id. A child
    // that has not made its group yet has started nothing.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace beepcheck::platform
