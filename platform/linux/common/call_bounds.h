// SPDX-License-Identifier: MIT
//
// The bounds of a call, which the program's process enforces and its
// children plan by. They count from the start of the program, whose first
// act is the call: a bound is a promise to whoever starts the program. The
// clock is CLOCK_MONOTONIC, which every process of the call shares.
#pragma once

#include <poll.h>
#include <time.h>

#include <chrono>

namespace beepcheck::platform {

// steady_clock's now() lives in libstdc++, which the program would then
// have to load at every start; this is the same clock, read directly.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

// When the program started: read before main runs, once the dynamic
// loader has loaded the C library, the one library the program links.
// Not the kernel's record of the process's start, which is its fork: a
// process may wait as long as it likes between its fork and the exec of
// the program (a wrapper that does its own work first), and that time
// belongs to whoever ran the program, not to the call.
Clock::time_point program_start();

// The desktop's settings: reading them takes a few milliseconds, a hundred
// or so from a cold disk. They are waited for this long from when they are
// needed, and the places that have not answered by then are passed over:
// where none has, the call goes on with the XDG defaults.
constexpr auto settings_limit = std::chrono::milliseconds(500);
// A sound server has to have answered the connection by then.
// libcanberra itself would wait as long as the server takes, which for a
// server that has hung is libpulse's 30 s.
constexpr auto connection_limit = std::chrono::seconds(2);
// A server that has answered may take until then to play the sound: a play
// request goes out only if its answer can be had by then, judged by the
// slowest answer the server has given so far. The program alone judges it,
// from when the player says the answer is due.
constexpr auto play_request_limit = std::chrono::seconds(3);
// The verdict is promised within this long, and the last of it is kept for
// what comes after the call: ending the child processes, writing the line
// and the process's exit.
constexpr auto verdict_limit = std::chrono::milliseconds(3500);
constexpr auto exit_allowance = std::chrono::milliseconds(50);
// A request that has reached the server may be played whatever the client
// does, so once one is sent its answer is waited for until then, a margin
// past the last moment it may be sent: the verdict must say what happened,
// and one that has not come by then counts as not played.
constexpr auto answer_limit = verdict_limit - exit_allowance;
// A sound the server cannot cache plays only while the child streams it.
constexpr auto streamed_playback_limit = std::chrono::milliseconds(5500) - exit_allowance;

// Whether `fd` became readable, or hung up, before the deadline.
bool readable_before(int fd, Clock::time_point deadline);
// Whether any of the fds watched became readable, or hung up, before the
// deadline; their revents say which. A negative fd is not watched.
bool readable_before(pollfd *watched, nfds_t count, Clock::time_point deadline);

} // namespace beepcheck::platform
