// SPDX-License-Identifier: MIT
//
// The player: the child process that talks to the sound libraries, with the
// program's process on the other end of its pipes (player_protocol.h).
#pragma once

#include "call_bounds.h"
#include "player_protocol.h"

namespace beepcheck::platform {

// The whole of the player process, which it ends: tries the events, a list
// that ends in nullptr, from the attempt `first`, within the bounds of the
// call that started at `start`, and reports how it went.
[[noreturn]] void run_player(const char *const *events, Attempt first, const PlayerPipes &pipes,
                             Clock::time_point start);

} // namespace beepcheck::platform
