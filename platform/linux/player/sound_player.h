// SPDX-License-Identifier: MIT
//
// The player: the child process that talks to the sound libraries, with the
// program's process on the other end of its pipes (player_protocol.h).
#pragma once

#include "player_protocol.h"

namespace beepcheck::platform {

// The whole of the player process, which it ends: tries the events, a list
// that ends in nullptr, from the attempt `first`, and reports how it went.
// The bounds are the program's: the player asks its leave for each request
// and is ended where the program gives up.
[[noreturn]] void run_player(const char *const *events, Attempt first, const PlayerPipes &pipes);

} // namespace beepcheck::platform
