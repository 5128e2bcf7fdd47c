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
#include "sound_server_probe.h"

#include <canberra.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace beepcheck::platform {
namespace {

enum class Driver { sound_server, alsa };

constexpr Driver drivers_in_order[] = {Driver::sound_server, Driver::alsa};

const char *name_of(Driver driver)
{
    return driver == Driver::sound_server ? "pulse" : "alsa";
}

void send(int reports, char report)
{
    (void)!write(reports, &report, 1);
}

// A request for an event counts as accepted when a sound was, and when the
// user has turned event sounds off: then it is accepted and plays nothing.
bool accepted(int result)
{
    return result == CA_SUCCESS || result == CA_ERROR_DISABLED;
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

// libcanberra on one driver, with the user's theme and event-sound switch.
class Context {
public:
    Context(Driver driver, const DesktopSoundSettings &settings) : driver_(driver)
    {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return;
        }
        // Pinned: libcanberra's own choice of driver would go past the
        // server to the sound card, or the other way round.
        if (ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "beepcheck",
                                    CA_PROP_CANBERRA_XDG_THEME_NAME, settings.theme.c_str(),
                                    CA_PROP_CANBERRA_ENABLE, settings.event_sounds ? "1" : "0",
                                    nullptr) != CA_SUCCESS ||
            ca_context_set_driver(context_, name_of(driver)) != CA_SUCCESS) {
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
    }

    Driver driver() const { return driver_; }

    // With event sounds off there is nothing to open: libcanberra answers
    // that sound is disabled before it would connect.
    bool open(bool event_sounds) const
    {
        if (context_ == nullptr) {
            return false;
        }
        if (!event_sounds) {
            return true;
        }
        for (;;) {
            const int result = ca_context_open(context_);
            // A server whose listen queue is full refuses as one that is not
            // there, and one that has all the clients it takes closes the
            // connection at once; either is asked again until the parent's
            // bound ends this.
            const bool refused = result == CA_ERROR_NOTAVAILABLE || result == CA_ERROR_IO;
            if (!refused || driver_ != Driver::sound_server || !sound_server_is_busy()) {
                return result == CA_SUCCESS;
            }
            pause_before_asking_again();
        }
    }

    // The event id and the role are what the desktop's event-sound volume
    // and mute go by; the server caches the sound under the event id.
    int play(std::uint32_t id, const char *event, const char *cache_control) const
    {
        ca_proplist *properties = nullptr;
        if (ca_proplist_create(&properties) != CA_SUCCESS) {
            return CA_ERROR_OOM;
        }
        int result = ca_proplist_sets(properties, CA_PROP_EVENT_ID, event);
        if (result == CA_SUCCESS) {
            result = ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
        }
        if (result == CA_SUCCESS) {
            result = ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, cache_control);
        }
        if (result == CA_SUCCESS) {
            result = ca_context_play_full(context_, id, properties, nullptr, nullptr);
        }
        ca_proplist_destroy(properties);
        return result;
    }

    void wait_until_played(std::uint32_t id) const
    {
        const timespec pause{0, 10'000'000};
        int playing = 1;
        while (ca_context_playing(context_, id, &playing) == CA_SUCCESS && playing) {
            nanosleep(&pause, nullptr);
        }
    }

private:
    Driver driver_;
    ca_context *context_ = nullptr;
};

// Plays the event, and exits once it has been accepted and, if streamed,
// played; returns if it cannot be. "permanent" keeps the sound in the
// server's cache under its event id, where the desktop keeps its own event
// sounds, so that later runs and the desktop find it there; a "volatile"
// entry may expire and be uploaded again. A sound the cache refuses, such as
// one too large for it, is streamed instead. ALSA has no cache.
void play_event(const Context &context, const char *event, int reports)
{
    static std::uint32_t last_id = 0;
    if (context.driver() == Driver::sound_server) {
        if (accepted(context.play(++last_id, event, "permanent"))) {
            send(reports, report::accepted);
            _exit(0);
        }
    }
    if (accepted(context.play(++last_id, event, "never"))) {
        send(reports, report::accepted);
        context.wait_until_played(last_id);
        _exit(0);
    }
}

} // namespace

void play_theme_events(const char *const *events, int first_attempt, int reports)
{
    const DesktopSoundSettings settings = read_desktop_sound_settings();
    int attempt = 0;
    for (const Driver driver : drivers_in_order) {
        const Context context(driver, settings);
        bool opened = false;
        bool unavailable = false;
        for (const char *const *event = events; *event != nullptr; ++event, ++attempt) {
            if (attempt < first_attempt) {
                continue;
            }
            if (!opened && !unavailable) {
                opened = context.open(settings.event_sounds);
                unavailable = !opened;
                if (opened && settings.event_sounds && driver == Driver::sound_server) {
                    send(reports, report::request_sent);
                }
            }
            if (opened) {
                play_event(context, *event, reports);
            }
            send(reports, report::attempt_failed);
        }
    }
    send(reports, report::none_accepted);
    _exit(0);
}

} // namespace beepcheck::platform
