// SPDX-License-Identifier: MIT
//
// What the program's process and its player, the child process that talks
// to the sound libraries, say to each other: the player reports how far it
// has come, a byte at a time, on one pipe, and the program replies on
// another, with the settings the player asked for and the leave to send a
// play request.
#pragma once

#include "call_bounds.h"
#include "sound_settings.h"

namespace beepcheck::platform {

// The player's reports.
namespace report {
// An attempt has failed; the player goes on with the next.
constexpr char attempt_failed = 'f';
// The sound server has answered the connection.
constexpr char connected = 'c';
// The player is ready to play and waits for the settings, which the
// program sends once they are settled: their bound counts from here.
constexpr char needs_settings = 's';
// The player asks leave to send a play request, and waits for it: one the
// server has taken may be played whatever becomes of the player, so its
// answer has to be waited for, and the program has to know, before it
// gives up, whether one can have gone out. Followed by when its answer is
// due, if the server is as slow as it has been (send_may_play()): the
// program alone decides whether that is in time.
constexpr char may_play = 'p';
// A sound was accepted. A player that still plays it, streaming it, exits
// once it ends.
constexpr char accepted = 'a';
// Every attempt has failed.
constexpr char none_accepted = 'n';
} // namespace report

// The program's replies.
namespace reply {
// Followed by the length of the theme's name, in one byte, and the name:
// the settings the player plays by. The program sends none where event
// sounds are off, and ends the player instead.
constexpr char settings = 't';
// The play request may go.
constexpr char leave = 'g';
} // namespace reply

// The attempts of a call, in the order they are made: each event of its
// list on the sound server, then each on ALSA, but only where no server
// took the connection: one that has answered has had its chance to play,
// and on a desktop ALSA's default device reaches that same server through
// its plug-in, so a second way to it would play the sound twice. A player
// starts from the attempt it is given and reports each that fails; one
// that dies has died in the attempt after those, so a fresh one starts
// past it.
struct Attempt {
    enum class Way { sound_server, alsa, none_left };

    Way way = Way::sound_server;
    int event = 0; // in the list of events

    // The attempt after this one, for a list of `events` events, where a
    // server has answered the connection or not.
    Attempt after(int events, bool server_answered) const
    {
        if (event + 1 < events) {
            return {way, event + 1};
        }
        return {way == Way::sound_server && !server_answered ? Way::alsa : Way::none_left, 0};
    }
};

// The player's ends of its pipes.
struct PlayerPipes {
    int reports; // its reports, to the program
    int replies; // the program's replies
};

// Asks leave to send a play request whose answer is due at `due`, in one
// write; reads the time that follows the report.
bool send_may_play(int to, Clock::time_point due);
bool read_due(int from, Clock::time_point &due);

// Sends the player the settings it plays by, in one write.
bool send_settings(int to, const SoundSettings &settings);
// Reads the settings the program sends; false where it sent none.
bool read_settings(int from, SoundSettings &settings);

} // namespace beepcheck::platform
