// SPDX-License-Identifier: MIT

#include "settings_answer.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace beepcheck::platform {
namespace {

// Carries the user's sound choice over a pipe as small frames, one for each place it is read from.
// write_source_answer() packs a frame on the sending side; read_from() unpacks what arrives into
// sources_ and keeps an incomplete frame in pending_ for its next call. settled() and settings()
// then look through sources_ in index order, not order of arrival, so a late answer from an
// earlier place still outranks one already stored.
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

void write_source_answer(int to, int source, PlaceChoice choice)
{
    const char *theme = choice.theme == nullptr       ? ""
                        : is_theme_name(choice.theme) ? choice.theme
                                                      : xdg_default_theme;
    char frame[SettingsAnswers::longest_frame + 1];
    const char state = choice.event_sounds == Switch::not_chosen ? no_choice
                       : choice.event_sounds == Switch::on       ? '1'
                                                                 : '0';
    // A length of 0 puts a null byte inside the frame, so the byte count has to come from
    // snprintf, not strlen: place 2 with sounds off and no theme gives '2', '0', 0, three bytes.
    // The terminator is not sent.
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
    // End of file and any error but EINTR both end the answer; what earlier calls stored stays
    // usable.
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
        // Through a signed char, a length of 200 would turn negative and then into a huge size_t.
        const size_t name_length = static_cast<unsigned char>(frame[2]);
        if (source < 0 || source >= settings_sources ||
            (state != no_choice && state != '1' && state != '0') || name_length > NAME_MAX) {
            // Not an answer of the settings process: what it sent is over.
            over_ = true;
            return false;
        }
        // With 5 bytes here and a name length of 11, the frame needs 14, so the 5 wait in
        // pending_. What waits is always shorter than one frame, so it fits there.
        if (size - at < header_size + name_length) {
            break;
        }
        Source &answered = sources_[source];
        answered.answered = true;
        answered.event_sounds = state == no_choice ? Switch::not_chosen
                                : state == '1'     ? Switch::on
                                                   : Switch::off;
        std::memcpy(answered.theme, frame + header_size, name_length);
        answered.theme[name_length] = '\0';
        // A name that starts with a null byte has a length but reads as empty; without this it
        // would pass for no choice.
        if (name_length > 0 && !is_theme_name(answered.theme)) {
            std::memcpy(answered.theme, xdg_default_theme, sizeof xdg_default_theme);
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

bool SettingsAnswers::decided(bool (*chooses)(const Source &), const Source *&by) const
{
    by = nullptr;
    for (const Source &source : sources_) {
        if (!source.answered) {
            // If place 0 chose nothing, 1 is silent and 2 chose, this stays false until 1 answers
            // or over_ is set; then 2 decides.
            if (!over_) {
                return false;
            }
        } else if (chooses(source)) {
            by = &source;
            return true;
        }
    }
    return true;
}

bool SettingsAnswers::settled() const
{
    const Source *by = nullptr;
    if (!decided(chooses_switch, by)) {
        return false;
    }
    // Sounds off settles it while the theme is still open. If no place chose the switch, sounds
    // default to on, so the theme has to be decided too.
    return (by != nullptr && by->event_sounds == Switch::off) || decided(chooses_theme, by);
}

SoundSettings SettingsAnswers::settings() const
{
    SoundSettings settings;
    for (const Source &source : sources_) {
        if (source.answered && chooses_switch(source)) {
            settings.event_sounds = source.event_sounds == Switch::on;
            break;
        }
    }
    // A separate pass, since the theme may come from another place than the switch. Before
    // settled() is true, a later answer can still change either.
    for (const Source &source : sources_) {
        if (source.answered && chooses_theme(source)) {
            std::memcpy(settings.theme, source.theme, sizeof settings.theme);
            break;
        }
    }
    return settings;
}

} // namespace beepcheck::platform
