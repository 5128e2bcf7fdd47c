// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// Whether the user's sound server is there, though libpulse could not
// connect: its listen queue is full, or it takes a connection now. libpulse
// says "connection refused" for a full queue, for a socket nobody listens on
// (a server that died) and for no socket at all alike; only the first is
// worth asking again.
bool sound_server_is_busy();

} // namespace beepcheck::platform
