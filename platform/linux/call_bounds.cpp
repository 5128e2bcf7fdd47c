// SPDX-License-Identifier: MIT

#include "call_bounds.h"

#include <poll.h>

#include <cerrno>

namespace beepcheck::platform {

bool readable_before(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

} // namespace beepcheck::platform
