// SPDX-License-Identifier: MIT
//
// The settings module's entry, which the settings process calls: every
// place answers on its own, as soon as it has been read.

#include "platform_module.h"
#include "settings_answer.h"
#include "settings_readers.h"

#include <glib.h>

namespace beepcheck::platform {
namespace {

// One place's reading, and where it answers.
struct Reading {
    int place;
    int answer;
};

void answer_with(const Reading &reading, const Choice &choice)
{
    const Switch event_sounds = !choice.event_sounds   ? Switch::not_chosen
                                : *choice.event_sounds ? Switch::on
                                                       : Switch::off;
    write_place_answer(reading.answer, reading.place, {choice.theme.get(), event_sounds});
}

gpointer answer_from(gpointer data)
{
    const auto *reading = static_cast<const Reading *>(data);
    answer_with(*reading, read_place(reading->place));
    return nullptr;
}

} // namespace

// A place that does not apply answers at once. Of those that do, each but
// the last is read on a thread of its own, and the last on this one, so
// that a place that never answers (a FIFO as a file, a display that does
// not answer, a GIO module that never returns) costs only itself.
extern "C" void beepcheck_answer_with_settings(int answer)
{
    Reading readings[place_count];
    GThread *threads[place_count] = {};
    for (int place = 0; place < place_count; ++place) {
        readings[place] = {place, answer};
        if (!place_applies(place)) {
            answer_with(readings[place], Choice());
            continue;
        }
        if (place + 1 < place_count) {
            threads[place] = g_thread_try_new("settings", answer_from, &readings[place], nullptr);
        }
        // The last place, or one whose thread cannot be made, on this one.
        if (threads[place] == nullptr) {
            answer_from(&readings[place]);
        }
    }
    for (GThread *thread : threads) {
        if (thread != nullptr) {
            g_thread_join(thread);
        }
    }
}

} // namespace beepcheck::platform
