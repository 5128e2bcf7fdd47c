// SPDX-License-Identifier: MIT

#include "sound_server_connection.h"

#include "call_bounds.h"
#include "loaded_library.h"
#include "sound_server_probe.h"
#include "user_language.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/scache.h>
#include <pulse/volume.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace beepcheck::platform {

// The part of libpulse used here, with libpulse's own types. Linked to the
// program, libpulse and its thirty libraries would load at every start.
// clang-format off
#define BEEPCHECK_PULSE_ENTRY_POINTS(entry)                                                        \
    entry(mainloop_new, pa_mainloop_new)                                                           \
    entry(mainloop_get_api, pa_mainloop_get_api)                                                   \
    entry(mainloop_iterate, pa_mainloop_iterate)                                                   \
    entry(proplist_new, pa_proplist_new)                                                           \
    entry(proplist_sets, pa_proplist_sets)                                                         \
    entry(proplist_free, pa_proplist_free)                                                         \
    entry(proplist_gets, pa_proplist_gets)                                                         \
    entry(context_new_with_proplist, pa_context_new_with_proplist)                                 \
    entry(context_connect, pa_context_connect)                                                     \
    entry(context_disconnect, pa_context_disconnect)                                               \
    entry(context_get_state, pa_context_get_state)                                                 \
    entry(context_errno, pa_context_errno)                                                         \
    entry(context_unref, pa_context_unref)                                                         \
    entry(context_get_sample_info_by_name, pa_context_get_sample_info_by_name)                     \
    entry(context_play_sample_with_proplist, pa_context_play_sample_with_proplist)                 \
    entry(operation_get_state, pa_operation_get_state)                                             \
    entry(operation_unref, pa_operation_unref)
// clang-format on

struct Pulse {
    BEEPCHECK_PULSE_ENTRY_POINTS(BEEPCHECK_ENTRY_POINT)
};

namespace {

// Null where libpulse cannot be loaded.
const Pulse *load_pulse()
{
    static Pulse table;
    void *library = load_library("libpulse.so.0");
    const bool found = library != nullptr BEEPCHECK_PULSE_ENTRY_POINTS(BEEPCHECK_FIND_ENTRY_POINT);
    return found ? &table : nullptr;
}

// The properties of the client and of each request, as libcanberra sets
// them: the desktop's event-sound volume and mute go by the event id and
// the role.
pa_proplist *properties(const Pulse &pulse, const char *event)
{
    pa_proplist *list = pulse.proplist_new();
    if (list != nullptr &&
        (pulse.proplist_sets(list, PA_PROP_APPLICATION_NAME, "beepcheck") < 0 ||
         pulse.proplist_sets(list, PA_PROP_APPLICATION_LANGUAGE, user_language()) < 0 ||
         (event != nullptr && (pulse.proplist_sets(list, PA_PROP_EVENT_ID, event) < 0 ||
                               pulse.proplist_sets(list, PA_PROP_MEDIA_ROLE, "event") < 0)))) {
        pulse.proplist_free(list);
        return nullptr;
    }
    return list;
}

} // namespace

SoundServerConnection::Attempt SoundServerConnection::connect_once()
{
    pa_proplist *client = properties(*pulse_, nullptr);
    if (client == nullptr) {
        return Attempt::refused;
    }
    context_ = pulse_->context_new_with_proplist(pulse_->mainloop_get_api(loop_), nullptr, client);
    pulse_->proplist_free(client);
    if (context_ == nullptr) {
        return Attempt::refused;
    }
    // A server that has answered the client's first words, and then closes
    // the connection, does so for what the client sent (properties too
    // large for it, from PULSE_PROP, say), and would do so again.
    bool answered = false;
    if (pulse_->context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        // The handshake is a few requests and their answers, each a step
        // of the context's state: the time one took is the time the
        // server takes to answer, not the whole.
        pa_context_state_t last = PA_CONTEXT_UNCONNECTED;
        auto asked = Clock::now();
        for (;;) {
            const pa_context_state_t state = pulse_->context_get_state(context_);
            if (state != last) {
                const auto now = Clock::now();
                slowest_answer_ = std::max<Clock::duration>(slowest_answer_, now - asked);
                last = state;
                asked = now;
            }
            if (state == PA_CONTEXT_READY) {
                return Attempt::connected;
            }
            answered = answered || state == PA_CONTEXT_SETTING_NAME;
            if (!PA_CONTEXT_IS_GOOD(state) || pulse_->mainloop_iterate(loop_, 1, nullptr) < 0) {
                break;
            }
        }
    }
    pulse_->context_unref(context_);
    context_ = nullptr;
    return answered ? Attempt::refused : Attempt::turned_away;
}

bool SoundServerConnection::open()
{
    if (context_ != nullptr) {
        return true;
    }
    if (loop_ == nullptr) {
        pulse_ = load_pulse();
        loop_ = pulse_ != nullptr ? pulse_->mainloop_new() : nullptr;
    }
    if (loop_ == nullptr) {
        return false;
    }
    // A server whose listen queue is full refuses as one that is not there,
    // and one that has all the clients it takes closes the connection at
    // once; either is asked again until the parent's bound ends this.
    RetryPauses pauses;
    for (;;) {
        const Attempt attempt = connect_once();
        if (attempt != Attempt::turned_away) {
            return attempt == Attempt::connected;
        }
        if (probe_sound_server() != SoundServer::there) {
            return false;
        }
        pauses.wait();
    }
}

void SoundServerConnection::wait_for_answer(pa_operation *operation, const bool &given,
                                            Clock::time_point asked)
{
    while (!given && pulse_->operation_get_state(operation) == PA_OPERATION_RUNNING &&
           pulse_->mainloop_iterate(loop_, 1, nullptr) >= 0) {
    }
    pulse_->operation_unref(operation);
    slowest_answer_ = std::max<Clock::duration>(slowest_answer_, Clock::now() - asked);
}

SoundServerConnection::CachedSample SoundServerConnection::cached_sample(const char *event)
{
    struct Answer {
        const Pulse *pulse;
        bool given = false;
        CachedSample sample;
    } answer{pulse_, false, {}};
    if (context_ == nullptr) {
        return std::move(answer.sample);
    }
    const auto asked = Clock::now();
    pa_operation *asking = pulse_->context_get_sample_info_by_name(
        context_, event,
        [](pa_context *, const pa_sample_info *info, int last, void *answered) {
            auto *given = static_cast<Answer *>(answered);
            // The sample, then the end of the list; or the end alone, with
            // an error where there is none.
            if (info != nullptr) {
                given->sample.state = CachedSample::State::held;
                const char *file =
                    given->pulse->proplist_gets(info->proplist, PA_PROP_MEDIA_FILENAME);
                given->sample.file.reset(file != nullptr ? strdup(file) : nullptr);
            } else if (last < 0) {
                given->sample.state = CachedSample::State::absent;
            }
            given->given = given->given || last != 0;
        },
        &answer);
    if (asking == nullptr) {
        return std::move(answer.sample);
    }
    wait_for_answer(asking, answer.given, asked);
    if (!answer.given || (answer.sample.state == CachedSample::State::absent &&
                          pulse_->context_errno(context_) != PA_ERR_NOENTITY)) {
        answer.sample = {};
    }
    return std::move(answer.sample);
}

SoundServerConnection::Played SoundServerConnection::play_from_cache(const char *event,
                                                                     const char *device)
{
    if (context_ == nullptr) {
        return Played::refused;
    }
    pa_proplist *request = properties(*pulse_, event);
    if (request == nullptr) {
        return Played::refused;
    }
    struct Answer {
        bool given = false;
        bool playing = false;
    } answer;
    const auto asked = Clock::now();
    pa_operation *playing = pulse_->context_play_sample_with_proplist(
        context_, event, device, PA_VOLUME_INVALID, request,
        [](pa_context *, std::uint32_t sink_input, void *answered) {
            auto *given = static_cast<Answer *>(answered);
            given->given = true;
            given->playing = sink_input != PA_INVALID_INDEX;
        },
        &answer);
    pulse_->proplist_free(request);
    if (playing == nullptr) {
        return Played::refused;
    }
    wait_for_answer(playing, answer.given, asked);
    if (answer.playing) {
        return Played::yes;
    }
    return answer.given && pulse_->context_errno(context_) == PA_ERR_NOENTITY ? Played::not_cached
                                                                              : Played::refused;
}

void SoundServerConnection::close()
{
    if (context_ != nullptr) {
        pulse_->context_disconnect(context_);
        pulse_->context_unref(context_);
        context_ = nullptr;
    }
}

Clock::time_point SoundServerConnection::answer_due() const
{
    return Clock::now() + slowest_answer_;
}

} // namespace beepcheck::platform
