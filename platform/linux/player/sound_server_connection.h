// SPDX-License-Identifier: MIT
#pragma once

#include "c_text.h"
#include "call_bounds.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace beepcheck::platform {

struct Pulse;

// The child's own connection to the sound server, through libpulse, for the
// one request that plays a sample from the server's cache: the desktop's
// event sounds are there, under their event ids, from the second time on.
// libpulse is loaded only here, in the child.
class SoundServerConnection {
public:
    SoundServerConnection() = default;
    SoundServerConnection(const SoundServerConnection &) = delete;
    SoundServerConnection &operator=(const SoundServerConnection &) = delete;

    // Connects, unless it is connected; a busy server is asked again until
    // it answers, or is found gone. Whether it is connected.
    bool open();
    // Lets the server go, which may take only so many clients, until the
    // next open().
    void close();

    // What the server's cache holds under the event's id: a sample, none,
    // or no answer came. The file is the one the sample was read from,
    // where its uploader said so in its properties, as libcanberra does.
    struct CachedSample {
        enum class State { held, absent, unanswered } state = State::unanswered;
        CText file; // null where the uploader did not say
    };
    CachedSample cached_sample(const char *event);

    enum class Played { yes, not_cached, refused };
    // Asks the server to play its cached sample of the event on the device
    // (null: the user's default) and waits for the answer; refused where
    // it is not connected.
    Played play_from_cache(const char *event, const char *device);

    // When an answer to a request sent now is due, if the server is as
    // slow to answer as it has been on this connection.
    Clock::time_point answer_due() const;

private:
    // How one attempt to connect went: turned away is what a busy server
    // does, and worth another.
    enum class Attempt { connected, turned_away, refused };
    Attempt connect_once();
    // Runs the loop until the operation, asked at `asked`, has given its
    // answer (`given`) or ended, and counts how long the server took.
    void wait_for_answer(pa_operation *operation, const bool &given, Clock::time_point asked);

    const Pulse *pulse_ = nullptr;
    pa_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    Clock::duration slowest_answer_{};
};

} // namespace beepcheck::platform
