// SPDX-License-Identifier: MIT

#include "settings_answer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace beepcheck::platform {
namespace {

// The answer, written at once and so read whole: '1' or '0' for event
// sounds on or off, the length of the theme's name, and the name. Its
// length tells the reader when it is complete, whatever the process that
// wrote it leaves holding the pipe open.
constexpr size_t header_size = 2;
constexpr size_t longest_answer = header_size + NAME_MAX;
static_assert(NAME_MAX <= 255 && longest_answer <= PIPE_BUF, "the answer fits in one write");

} // namespace

bool is_theme_name(const char *name)
{
    const size_t length = std::strlen(name);
    return length > 0 && length <= NAME_MAX && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr;
}

void write_settings_answer(int answer, bool event_sounds, const char *theme)
{
    if (!is_theme_name(theme)) {
        return;
    }
    char frame[longest_answer + 1];
    const int length = std::snprintf(frame, sizeof frame, "%c%c%s", event_sounds ? '1' : '0',
                                     static_cast<int>(std::strlen(theme)), theme);
    if (length > 0 && static_cast<size_t>(length) < sizeof frame) {
        (void)!write(answer, frame, static_cast<size_t>(length));
    }
}

SoundSettings read_settings_answer(int answer, Clock::time_point deadline)
{
    SoundSettings settings;
    char frame[longest_answer];
    size_t size = 0;
    size_t expected = header_size;
    while (size < expected && readable_before(answer, deadline)) {
        const ssize_t count = read(answer, frame + size, expected - size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        size += static_cast<size_t>(count);
        if (size == header_size) {
            expected = header_size + static_cast<unsigned char>(frame[1]);
        }
    }
    if (size != expected || expected == header_size || (frame[0] != '0' && frame[0] != '1')) {
        return settings;
    }
    settings.event_sounds = frame[0] == '1';
    const size_t name_length = size - header_size;
    std::memcpy(settings.theme, frame + header_size, name_length);
    settings.theme[name_length] = '\0';
    if (!is_theme_name(settings.theme)) {
        std::memcpy(settings.theme, xdg_default_theme, sizeof xdg_default_theme);
    }
    return settings;
}

} // namespace beepcheck::platform
