// SPDX-License-Identifier: MIT

#include "terminal_bell.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace beepcheck::platform {
namespace {

// A job in the background may write to its terminal unless the terminal's
// TOSTOP forbids it.
bool may_write_to(int terminal)
{
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 &&
           ((settings.c_lflag & TOSTOP) == 0 || tcgetpgrp(terminal) == getpgrp());
}

} // namespace

// A terminal that cannot take the byte at once, its output stopped for
// instance, refuses it instead.
bool ring_terminal_bell()
{
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0) {
        return false;
    }
    ssize_t written = -1;
    if (may_write_to(terminal)) {
        // Blocked, SIGTTOU cannot stop the program should it be sent to the
        // background between the check and the write.
        sigset_t job_control_stop;
        sigset_t previous;
        sigemptyset(&job_control_stop);
        sigaddset(&job_control_stop, SIGTTOU);
        sigprocmask(SIG_BLOCK, &job_control_stop, &previous);
        do {
            written = write(terminal, "\a", 1);
        } while (written < 0 && errno == EINTR);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    close(terminal);
    return written == 1;
}

} // namespace beepcheck::platform
