// SPDX-License-Identifier: MIT
//
// The child's conversation with libcanberra. It tries the desktop's sound
// server first, through the PulseAudio driver that PulseAudio and PipeWire
// both serve: the server keeps the sound in its sample cache and plays it
// from there on its own, so the call returns at once. Only where no server
// can play it does it stream the sound to ALSA's default device, the sound
// card of a system without a sound server, and hold it until it has played.

#include "sound_player.h"

#include "desktop_sound_settings.h"
#include "settings_reader.h"
#include "sound_server_probe.h"

#include <canberra.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>

namespace beepcheck::platform {
namespace {

enum class Driver { sound_server, alsa };

void send(int reports, char report)
{
    (void)!write(reports, &report, 1);
}

void pause_before_asking_again()
{
    // Spread over a range, so that clients refused together come back
    // one by one.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec pause{0, 5'000'000 + now.tv_nsec % 10'000'000};
    nanosleep(&pause, nullptr);
}

// libcanberra on one driver.
class Context {
public:
    explicit Context(Driver driver) : driver_(driver)
    {
        sem_init(&finished_, 0, 0);
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        // Pinned: libcanberra's own choice of driver would go past the
        // server to the sound card, or the other way round.
        if (ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "beepcheck", nullptr) !=
                CA_SUCCESS ||
            ca_context_set_driver(context_, driver == Driver::sound_server ? "pulse" : "alsa") !=
                CA_SUCCESS) {
            ca_context_destroy(context_);
            context_ = nullptr;
        }
    }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    ~Context()
    {
        if (context_ != nullptr) {
            ca_context_destroy(context_);
        }
        sem_destroy(&finished_);
    }

    Driver driver() const { return driver_; }

    bool open() const
    {
        if (context_ == nullptr) {
            return false;
        }
        for (;;) {
            const int result = ca_context_open(context_);
            // A server whose listen queue is full refuses as one that is not
            // there, and one that has all the clients it takes closes the
            // connection at once; either is asked again until the parent's
            // bound ends this.
            const bool refused = result == CA_ERROR_NOTAVAILABLE || result == CA_ERROR_IO;
            if (driver_ != Driver::sound_server || !refused ||
                probe_sound_server() != SoundServer::there) {
                return result == CA_SUCCESS;
            }
            pause_before_asking_again();
        }
    }

    bool use_theme(const DesktopSoundSettings &settings) const
    {
        return ca_context_change_props(context_, CA_PROP_CANBERRA_XDG_THEME_NAME,
                                       settings.theme.get(), nullptr) == CA_SUCCESS;
    }

    // The event id and the role are what the desktop's event-sound volume
    // and mute go by; the server caches the sound under the event id.
    bool play(std::uint32_t id, const char *event, const char *cache_control)
    {
        started_last_ = id;
        ca_proplist *properties = nullptr;
        if (ca_proplist_create(&properties) != CA_SUCCESS) {
            return false;
        }
        const bool accepted =
            ca_proplist_sets(properties, CA_PROP_EVENT_ID, event) == CA_SUCCESS &&
            ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event") == CA_SUCCESS &&
            ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, cache_control) ==
                CA_SUCCESS &&
            ca_context_play_full(context_, id, properties, &Context::finished, this) == CA_SUCCESS;
        ca_proplist_destroy(properties);
        return accepted;
    }

    // Until the sound that play() started last has ended: libcanberra says
    // so once it has, from a thread of its own.
    void wait_until_played()
    {
        while (sem_wait(&finished_) < 0 && errno == EINTR) {
        }
    }

private:
    // libcanberra may also report the end of a sound that failed to start,
    // so only the end of the one started last counts.
    static void finished(ca_context * /*context*/, std::uint32_t id, int /*result*/, void *context)
    {
        auto *self = static_cast<Context *>(context);
        if (id == self->started_last_) {
            sem_post(&self->finished_);
        }
    }

    Driver driver_;
    ca_context *context_ = nullptr;
    // Set before each sound starts; the end of the one it names is posted.
    std::atomic<std::uint32_t> started_last_{0};
    sem_t finished_{};
};

// Opens a context on a thread of its own, so that an answer to the request
// that needs no server (event sounds off) never waits for one that hangs.
// Where no thread can be had, it opens in finish().
class Opening {
public:
    explicit Opening(const Context &context) : context_(context)
    {
        threaded_ = pthread_create(&thread_, nullptr, &Opening::open, this) == 0;
    }
    Opening(const Opening &) = delete;
    Opening &operator=(const Opening &) = delete;
    ~Opening()
    {
        if (threaded_) {
            pthread_join(thread_, nullptr);
        }
    }

    // Whether the context opened.
    bool finish()
    {
        if (threaded_) {
            pthread_join(thread_, nullptr);
            threaded_ = false;
        } else {
            opened_ = context_.open();
        }
        return opened_;
    }

private:
    static void *open(void *opening)
    {
        auto *self = static_cast<Opening *>(opening);
        self->opened_ = self->context_.open();
        return nullptr;
    }

    const Context &context_;
    pthread_t thread_{};
    bool threaded_ = false;
    bool opened_ = false;
};

// Plays the event, and exits once it has been accepted and, if streamed,
// played; returns if it cannot be. "permanent" keeps the sound in the
// server's cache under its event id, where the desktop keeps its own event
// sounds, so that later runs and the desktop find it there; a "volatile"
// entry may expire and be uploaded again. A sound the cache refuses, such as
// one too large for it, is streamed instead. ALSA has no cache.
void play_event(Context &context, const char *event, int reports)
{
    static std::uint32_t last_id = 0;
    if (context.driver() == Driver::sound_server && context.play(++last_id, event, "permanent")) {
        send(reports, report::accepted);
        _exit(0);
    }
    if (context.play(++last_id, event, "never")) {
        send(reports, report::accepted);
        context.wait_until_played();
        _exit(0);
    }
}

// Tries the events from the given one on, each an attempt.
void play_events(Context &context, bool usable, const char *const *events, int first, int reports)
{
    for (const char *const *event = events + first; *event != nullptr; ++event) {
        if (usable) {
            play_event(context, *event, reports);
        }
        send(reports, report::attempt_failed);
    }
}

} // namespace

void play_theme_events(const char *const *events, int first_attempt, int reports)
{
    int count = 0;
    while (events[count] != nullptr) {
        ++count;
    }
    // Started first, while this process has one thread.
    SettingsReader reader(reports);
    // The server first, unless PULSE_SERVER names one nobody listens on:
    // libpulse, with some thirty libraries to load, could only fail there.
    const bool server_wanted = first_attempt < count && probe_sound_server() != SoundServer::absent;
    Context server(Driver::sound_server);
    Context alsa(Driver::alsa);
    // What is tried first opens while the settings are read: the server on
    // a thread, so that one that hangs cannot hold up an answer that needs
    // no server; ALSA here, which waits on nothing.
    std::optional<Opening> opening_server;
    bool alsa_opened = false;
    if (server_wanted) {
        opening_server.emplace(server);
    } else {
        alsa_opened = alsa.open();
    }
    const DesktopSoundSettings settings = reader.settings();
    // As on Windows with no sound scheme: the request is accepted and plays
    // nothing.
    if (!settings.event_sounds) {
        send(reports, report::accepted);
        _exit(0);
    }
    const bool server_usable =
        opening_server && opening_server->finish() && server.use_theme(settings);
    if (server_usable) {
        send(reports, report::request_sent);
    }
    play_events(server, server_usable, events, std::min(first_attempt, count), reports);
    if (server_wanted) {
        alsa_opened = alsa.open();
    }
    play_events(alsa, alsa_opened && alsa.use_theme(settings), events,
                std::max(first_attempt - count, 0), reports);
    send(reports, report::none_accepted);
    _exit(0);
}

} // namespace beepcheck::platform
