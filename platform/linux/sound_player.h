// SPDX-License-Identifier: MIT
//
// The child process's side of a call: it talks to the sound libraries and
// reports to its parent, one byte at a time, how far it has come.
#pragma once

#include "call_bounds.h"

namespace beepcheck::platform {

namespace report {
// An attempt, one event on one driver, has failed; the child goes on with
// the next. A child that dies has died in the attempt after those it
// reported, so a fresh one starts past it.
constexpr char attempt_failed = 'f';
// The sound server has answered the connection.
constexpr char connected = 'c';
// A play request is about to go to the server: one it has taken may be
// played whatever becomes of the child, so its answer has to be waited for.
constexpr char play_requested = 'p';
// A sound was accepted, or event sounds are off, which accepts the request
// and plays nothing. A child that still plays the sound exits once it ends.
constexpr char accepted = 'a';
// Every attempt has failed.
constexpr char none_accepted = 'n';
} // namespace report

// Called in the player process, which it ends: tries the events, a list
// that ends in nullptr, on each of libcanberra's drivers in turn, from the
// attempt numbered first_attempt (counting from 0), with the sound settings
// the settings process answers on `settings`, within the bounds of the call
// that started at `start`; writes its reports to `reports`.
[[noreturn]] void play_theme_events(const char *const *events, int first_attempt, int reports,
                                    int settings, Clock::time_point start);

} // namespace beepcheck::platform
