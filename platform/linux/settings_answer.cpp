// SPDX-License-Identifier: MIT

#include "settings_answer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace beepcheck::platform {
namespace {

constexpr char no_choice = 'n';
// The length of a name fits in its byte, and a whole frame in one write,
// which a pipe never splits or mixes with the other places' answers.
static_assert(NAME_MAX <= 255 && SettingsAnswers::longest_frame <= PIPE_BUF,
              "an answer fits in one write");

} // namespace

bool is_theme_name(const char *name)
{
    const size_t length = std::strlen(name);
    return length > 0 && length <= NAME_MAX && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr;
}

void write_source_answer(int to, int source, bool made, bool event_sounds, const char *theme)
{
    // A theme is a folder of the sound themes' folders: a name that could
    // not be one names no installed theme, and falls back as such a name
    // does.
    if (!is_theme_name(theme)) {
        theme = xdg_default_theme;
    }
    char frame[SettingsAnswers::longest_frame + 1];
    const char state = !made ? no_choice : event_sounds ? '1' : '0';
    const int length = std::snprintf(frame, sizeof frame, "%c%c%c%s", '0' + source, state,
                                     static_cast<int>(std::strlen(theme)), theme);
    if (length > 0 && static_cast<size_t>(length) < sizeof frame) {
        (void)!write(to, frame, static_cast<size_t>(length));
    }
}

bool SettingsAnswers::read_from(int answer)
{
    // Room for every place's answer at once, after what is pending.
    char buffer[settings_sources * longest_frame];
    std::memcpy(buffer, pending_, pending_size_);
    ssize_t count = 0;
    do {
        count = read(answer, buffer + pending_size_, sizeof buffer - pending_size_);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        over_ = true;
        return false;
    }
    const size_t size = pending_size_ + static_cast<size_t>(count);
    size_t at = 0;
    while (size - at >= header_size) {
        const char *frame = buffer + at;
        const int source = frame[0] - '0';
        const char state = frame[1];
        const size_t name_length = static_cast<unsigned char>(frame[2]);
        if (source < 0 || source >= settings_sources ||
            (state != no_choice && state != '1' && state != '0') || name_length > NAME_MAX) {
            // Not an answer of the settings process: what it sent is over.
            over_ = true;
            return false;
        }
        if (size - at < header_size + name_length) {
            break;
        }
        Source &answered = sources_[source];
        answered.answered = true;
        answered.made = state != no_choice;
        answered.settings.event_sounds = state != '0';
        std::memcpy(answered.settings.theme, frame + header_size, name_length);
        answered.settings.theme[name_length] = '\0';
        if (!is_theme_name(answered.settings.theme)) {
            std::memcpy(answered.settings.theme, xdg_default_theme, sizeof xdg_default_theme);
        }
        at += header_size + name_length;
    }
    pending_size_ = size - at;
    std::memcpy(pending_, buffer + at, pending_size_);
    bool all = true;
    for (const Source &source : sources_) {
        all = all && source.answered;
    }
    over_ = over_ || all;
    return !over_;
}

bool SettingsAnswers::settled() const
{
    for (const Source &source : sources_) {
        if (!source.answered) {
            return over_;
        }
        if (source.made) {
            return true;
        }
    }
    return true;
}

SoundSettings SettingsAnswers::settings() const
{
    for (const Source &source : sources_) {
        if (source.answered && source.made) {
            return source.settings;
        }
    }
    return {};
}

} // namespace beepcheck::platform
