// SPDX-License-Identifier: MIT

#include "call_bounds.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace beepcheck::platform {
namespace {

// How long ago the process started, by the kernel's record in
// /proc/self/stat: its 22nd field, in clock ticks since boot, on the clock
// CLOCK_BOOTTIME reads. The second field, the program's name in
// parentheses, may itself hold blanks and parentheses, so the fields are
// counted from the last ')'. False where it cannot be read.
bool started_ago(Clock::duration &ago)
{
    const int stat = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return false;
    }
    char text[1024];
    ssize_t length = 0;
    do {
        length = read(stat, text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    close(stat);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    const char *field = std::strrchr(text, ')');
    // The fields after the name, from the third on, each after a blank.
    for (int number = 2; field != nullptr && number < 22; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (field == nullptr || ticks_per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return false;
    }
    const auto ticks = static_cast<long long>(std::strtoull(field + 1, nullptr, 10));
    const auto since_boot =
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    const auto at =
        std::chrono::seconds(ticks / ticks_per_second) +
        std::chrono::nanoseconds(ticks % ticks_per_second * 1'000'000'000 / ticks_per_second);
    ago = since_boot > at ? since_boot - at : Clock::duration{};
    return true;
}

} // namespace

Clock::time_point process_start()
{
    const Clock::time_point now = Clock::now();
    Clock::duration ago{};
    return started_ago(ago) ? now - ago : now;
}

// Waits with poll against a fixed deadline, working out the time left again after each EINTR so
// that signals cannot stretch the wait.
bool readable_before(pollfd *watched, nfds_t count, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up: 0.3 ms left waits 1 ms, where truncation would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready =
            poll(watched, count, static_cast<int>(left.count() > 0 ? left.count() : 0));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

bool readable_before(int fd, Clock::time_point deadline)
{
    pollfd watched{fd, POLLIN, 0};
    return readable_before(&watched, 1, deadline);
}

} // namespace beepcheck::platform
