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
// The child asks leave to send a play request, and waits for it: one the
// server has taken may be played whatever becomes of the child, so its
// answer has to be waited for, and the parent has to know, before it gives
// up, whether one can have gone out.
constexpr char may_play = 'p';
// The same for the request that plays a sample the child has just uploaded:
// the server has it, so a request it has taken and not answered by the
// deadline plays all the same (PipeWire answers only once the sound's
// stream is set up).
constexpr char may_play_uploaded = 'u';
// The parent's answer, on a pipe of its own: the request may go.
constexpr char leave_given = 'g';
// A sound was accepted, or event sounds are off, which accepts the request
// and plays nothing. A child that still plays the sound exits once it ends.
constexpr char accepted = 'a';
// Every attempt has failed.
constexpr char none_accepted = 'n';
} // namespace report

// The player's ends of its pipes.
struct PlayerPipes {
    int reports;  // its reports, to the parent
    int leave;    // the parent's leave to send a play request
    int settings; // the settings process's answer
};

// Called in the player process, which it ends: tries the events, a list
// that ends in nullptr, on each of libcanberra's drivers in turn, from the
// attempt numbered first_attempt (counting from 0), with the sound settings
// the settings process answers, within the bounds of the call that started
// at `start`.
[[noreturn]] void play_theme_events(const char *const *events, int first_attempt,
                                    const PlayerPipes &pipes, Clock::time_point start);

} // namespace beepcheck::platform
