// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// What a connection of our own to the sound server's socket finds. libpulse
// says "connection refused" for a server whose listen queue is full, for a
// socket nobody listens on (a server that died) and for no socket at all
// alike; only the first is worth asking again.
enum class SoundServer {
    there,   // it takes a connection, or its listen queue is full: busy
    absent,  // PULSE_SERVER names only local sockets, and nobody listens
             // on any of them
    unknown, // one that is not a local socket, or the user's own, which
             // libpulse may start on demand
};

SoundServer probe_sound_server();

// A short pause before a busy server is asked again.
void pause_before_asking_again();

} // namespace beepcheck::platform
