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
             // on any of them, or libpulse could not talk to any
    unknown, // one that is not a local socket, or the user's own, which
             // libpulse may start on demand
};

SoundServer probe_sound_server();

// The pauses before a busy server is asked again, each about twice as long
// as the one before. A crowd that a server turns away keeps asking: at a
// steady pace, each of a few hundred clients asking every few milliseconds
// takes the processor the server needs to serve the clients it has.
class RetryPauses {
public:
    // Sleeps for the next pause.
    void wait();

private:
    long next_nanoseconds_ = 5'000'000;
};

} // namespace beepcheck::platform
