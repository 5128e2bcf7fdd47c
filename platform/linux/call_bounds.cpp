// SPDX-License-Identifier: MIT

#include "call_bounds.h"

#include <cerrno>

namespace beepcheck::platform {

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
