// SPDX-License-Identifier: MIT

#include "settings_answer.h"

#include "sound_settings.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace beepcheck::platform {
namespace {

// Turns what one place says into a short frame and back. The reader takes one frame from the front
// of bytes that may hold part of one or several, and returns the length to step over. Both sides
// put a name through the same check, so one that fails it becomes the default theme.
constexpr char no_choice = 'n';
// The length of a name fits in its byte, and a whole frame in one write,
// which a pipe never splits or mixes with the other places' answers.
static_assert(NAME_MAX <= 255 && longest_answer <= PIPE_BUF, "an answer fits in one write");

} // namespace

void write_place_answer(int to, int place, PlaceChoice choice)
{
    // Null stays a length of 0, no choice, while an empty name fails the check and becomes
    // "freedesktop".
    const char *theme = choice.theme == nullptr       ? ""
                        : is_theme_name(choice.theme) ? choice.theme
                                                      : xdg_default_theme;
    char frame[longest_answer + 1];
    const char state = choice.event_sounds == Switch::not_chosen ? no_choice
                       : choice.event_sounds == Switch::on       ? '1'
                                                                 : '0';
    // The length byte may be 0, so the frame's size has to come from snprintf, not strlen. Place 2
    // with sounds on and "freedesktop" gives '2', '1', 11 and the name, 14 bytes.
    const int length = std::snprintf(frame, sizeof frame, "%c%c%c%s", '0' + place, state,
                                     static_cast<int>(std::strlen(theme)), theme);
    if (length > 0 && static_cast<size_t>(length) < sizeof frame) {
        (void)!write(to, frame, static_cast<size_t>(length));
    }
}

long read_place_answer(const char *bytes, size_t size, PlaceAnswer &answer)
{
    if (size < answer_header_size) {
        return 0;
    }
    const int place = bytes[0] - '0';
    const char state = bytes[1];
    const size_t name_length = static_cast<unsigned char>(bytes[2]);
    // Checked before the name is waited for, so bytes that are no answer are refused at once.
    if (place < 0 || place >= place_count || (state != no_choice && state != '1' && state != '0') ||
        name_length > NAME_MAX) {
        return -1;
    }
    // Nothing is stored in `answer` until the whole frame is there.
    if (size < answer_header_size + name_length) {
        return 0;
    }
    answer.place = place;
    answer.event_sounds = state == no_choice ? Switch::not_chosen
                          : state == '1'     ? Switch::on
                                             : Switch::off;
    std::memcpy(answer.theme, bytes + answer_header_size, name_length);
    answer.theme[name_length] = '\0';
    if (name_length > 0 && !is_theme_name(answer.theme)) {
        std::memcpy(answer.theme, xdg_default_theme, sizeof xdg_default_theme);
    }
    return static_cast<long>(answer_header_size + name_length);
}

} // namespace beepcheck::platform
