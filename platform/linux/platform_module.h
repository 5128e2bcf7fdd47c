// SPDX-License-Identifier: MIT
//
// The work that needs the sound and settings libraries lives in modules of
// its own, loaded only in the child process that does it: the program
// itself links the C library alone, and starts in the time that takes.
#pragma once

#include "call_bounds.h"

namespace beepcheck::platform {

// The modules' entries, the only names they show. Each is called in a
// child process of its own, which it may end.
extern "C" {
// settings.so: reads the desktop's sound settings and writes them to
// `answer` (settings_answer.h).
[[gnu::visibility("default")]] void beepcheck_answer_with_settings(int answer);
// player.so: tries the events, a list that ends in nullptr, on each of
// libcanberra's drivers in turn, from the attempt numbered first_attempt
// (counting from 0), with the sound settings the settings process answers
// on `settings`, within the bounds of the call that started at `start`;
// writes its reports (sound_player.h) to `reports`.
[[noreturn, gnu::visibility("default")]] void beepcheck_play_theme_events(const char *const *events,
                                                                          int first_attempt,
                                                                          int reports, int settings,
                                                                          Clock::time_point start);
}

// The entry `name` of the module installed beside the program; null where
// the module cannot be loaded.
void *module_entry(const char *module, const char *name);

} // namespace beepcheck::platform
