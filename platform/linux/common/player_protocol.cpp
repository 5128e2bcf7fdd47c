// SPDX-License-Identifier: MIT

#include "player_protocol.h"

#include "sound_settings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace beepcheck::platform {
namespace {

// The whole of `size` bytes; false where the writer has gone first.
bool read_exactly(int from, char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t count = read(from, bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the end of the pipe, every write end closed, so a value cut short counts as none.
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

} // namespace

// The time goes as its raw bytes, which the other process can use because both read the same
// monotonic clock. The frame is 9 bytes, the report and an 8-byte count.
bool send_may_play(int to, Clock::time_point due)
{
    const Clock::rep nanoseconds = due.time_since_epoch().count();
    char frame[1 + sizeof nanoseconds];
    frame[0] = report::may_play;
    std::memcpy(frame + 1, &nanoseconds, sizeof nanoseconds);
    return write(to, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
}

// Expects the report byte to have been read already, and leaves `due` as it was on failure.
bool read_due(int from, Clock::time_point &due)
{
    Clock::rep nanoseconds = 0;
    char bytes[sizeof nanoseconds];
    if (!read_exactly(from, bytes, sizeof bytes)) {
        return false;
    }
    std::memcpy(&nanoseconds, bytes, sizeof nanoseconds);
    due = Clock::time_point(Clock::duration(nanoseconds));
    return true;
}

bool send_settings(int to, const SoundSettings &settings)
{
    char frame[2 + NAME_MAX];
    // The theme's array keeps this within NAME_MAX, so it fits both the frame and its length byte:
    // "freedesktop" gives 11 and a frame of 13 bytes.
    const size_t length = std::strlen(settings.theme);
    frame[0] = reply::settings;
    frame[1] = static_cast<char>(length);
    std::memcpy(frame + 2, settings.theme, length);
    return write(to, frame, 2 + length) == static_cast<ssize_t>(2 + length);
}

bool read_settings(int from, SoundSettings &settings)
{
    char header[2];
    if (!read_exactly(from, header, sizeof header) || header[0] != reply::settings) {
        return false;
    }
    // Through a signed char, a length of 200 would turn negative and then into a huge size.
    const auto length = static_cast<unsigned char>(header[1]);
    if (!read_exactly(from, settings.theme, length)) {
        return false;
    }
    settings.theme[length] = '\0';
    // The switch is not in the frame: that settings came at all means it is on.
    settings.event_sounds = true;
    return true;
}

} // namespace beepcheck::platform
