// SPDX-License-Identifier: MIT

#include "call_bounds.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace beepcheck::platform {
namespace {

// Before main, as the program's own objects are initialised.
const Clock::time_point program_started = Clock::now();

} // namespace

Clock::time_point program_start()
{
    return program_started;
}

bool readable_before(pollfd *watched, nfds_t count, Clock::time_point deadline)
{
    for (;;) {
        // Rounded up, since 0.4 ms cut down to 0 would end the wait before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // A negative timeout would make poll wait without end, so a deadline already past becomes
        // 0, which still looks once.
        const int ready =
            poll(watched, count, static_cast<int>(left.count() > 0 ? left.count() : 0));
        // After a signal the loop works out the time left afresh.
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
