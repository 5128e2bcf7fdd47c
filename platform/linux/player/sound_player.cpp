// SPDX-License-Identifier: MIT
//
// The child's conversation with the sound libraries. It tries the desktop's
// sound server first, which PulseAudio and PipeWire serve alike: the server
// keeps the sound in its sample cache and plays it from there on its own,
// so the call returns at once. Only where no server can play it does it
// stream the sound to ALSA's default device, the sound card of a system
// without a sound server, and hold it until it has played.

#include "sound_player.h"

#include "loaded_library.h"
#include "settings_answer.h"
#include "sound_server_connection.h"
#include "sound_server_probe.h"
#include "user_language.h"

#include <canberra.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace beepcheck::platform {
namespace {

enum class Driver { sound_server, alsa };

void send(int reports, char report)
{
    (void)!write(reports, &report, 1);
}

// libcanberra, loaded only where the sound is not in the server's cache
// yet, or no server can play it: a play from the cache never waits for it
// to load. The types are libcanberra's own.
struct Canberra {
    decltype(&ca_context_create) context_create;
    decltype(&ca_context_destroy) context_destroy;
    decltype(&ca_context_change_props) context_change_props;
    decltype(&ca_context_set_driver) context_set_driver;
    decltype(&ca_context_open) context_open;
    decltype(&ca_context_cache_full) context_cache_full;
    decltype(&ca_context_play_full) context_play_full;
    decltype(&ca_proplist_create) proplist_create;
    decltype(&ca_proplist_sets) proplist_sets;
    decltype(&ca_proplist_destroy) proplist_destroy;
};

// Null where libcanberra cannot be loaded.
const Canberra *load_canberra()
{
    static Canberra canberra;
    void *library = load_library("libcanberra.so.0");
    const bool found = library != nullptr &&
                       find(library, "ca_context_create", canberra.context_create) &&
                       find(library, "ca_context_destroy", canberra.context_destroy) &&
                       find(library, "ca_context_change_props", canberra.context_change_props) &&
                       find(library, "ca_context_set_driver", canberra.context_set_driver) &&
                       find(library, "ca_context_open", canberra.context_open) &&
                       find(library, "ca_context_cache_full", canberra.context_cache_full) &&
                       find(library, "ca_context_play_full", canberra.context_play_full) &&
                       find(library, "ca_proplist_create", canberra.proplist_create) &&
                       find(library, "ca_proplist_sets", canberra.proplist_sets) &&
                       find(library, "ca_proplist_destroy", canberra.proplist_destroy);
    return found ? &canberra : nullptr;
}

// libcanberra on one driver: on the sound server it uploads a theme's sound
// to the cache, or streams one the cache refuses; on ALSA it streams. Its
// context is made when first used.
class Context {
public:
    explicit Context(Driver driver) : driver_(driver) { sem_init(&finished_, 0, 0); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    ~Context()
    {
        if (context_ != nullptr) {
            canberra_->context_destroy(context_);
        }
        sem_destroy(&finished_);
    }

    // Opens it, the first time only; whether it is open.
    bool open()
    {
        if (!tried_opening_) {
            tried_opening_ = true;
            opened_ = made() && open_driver();
        }
        return opened_;
    }

    bool use_theme(const SoundSettings &settings)
    {
        return made() && canberra_->context_change_props(context_, CA_PROP_CANBERRA_XDG_THEME_NAME,
                                                         settings.theme, nullptr) == CA_SUCCESS;
    }

    // Uploads the event's sound to the server's cache, under its event id:
    // libcanberra's result.
    int cache(const char *event)
    {
        ca_proplist *properties = event_properties(event, "permanent");
        if (properties == nullptr) {
            return CA_ERROR_OOM;
        }
        const int result = canberra_->context_cache_full(context_, properties);
        canberra_->proplist_destroy(properties);
        return result;
    }

    // Plays the sample the server has cached for the event; whether the
    // server took the request.
    bool play_cached(const char *event)
    {
        ca_proplist *properties = event_properties(event, "permanent");
        if (properties == nullptr) {
            return false;
        }
        const bool played = canberra_->context_play_full(context_, ++last_id_, properties, nullptr,
                                                         nullptr) == CA_SUCCESS;
        canberra_->proplist_destroy(properties);
        return played;
    }

    // Streams the event's sound; whether it started.
    bool stream(const char *event)
    {
        started_last_ = ++last_id_;
        ca_proplist *properties = event_properties(event, "never");
        if (properties == nullptr) {
            return false;
        }
        const bool started = canberra_->context_play_full(context_, started_last_, properties,
                                                          &Context::finished, this) == CA_SUCCESS;
        canberra_->proplist_destroy(properties);
        return started;
    }

    // Until the sound that stream() started last has ended: libcanberra
    // says so once it has, from a thread of its own.
    void wait_until_played()
    {
        while (sem_wait(&finished_) < 0 && errno == EINTR) {
        }
    }

private:
    // Makes the context, the first time only; whether there is one.
    bool made()
    {
        if (tried_making_) {
            return context_ != nullptr;
        }
        tried_making_ = true;
        canberra_ = load_canberra();
        if (canberra_ == nullptr || canberra_->context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return false;
        }
        // Pinned: libcanberra's own choice of driver would go past the
        // server to the sound card, or the other way round.
        if (canberra_->context_change_props(context_, CA_PROP_APPLICATION_NAME, "beepcheck",
                                            CA_PROP_APPLICATION_LANGUAGE, user_language(),
                                            nullptr) != CA_SUCCESS ||
            canberra_->context_set_driver(
                context_, driver_ == Driver::sound_server ? "pulse" : "alsa") != CA_SUCCESS) {
            canberra_->context_destroy(context_);
            context_ = nullptr;
        }
        return context_ != nullptr;
    }

    bool open_driver() const
    {
        RetryPauses pauses;
        for (;;) {
            const int result = canberra_->context_open(context_);
            // Busy, as for the connection of our own: asked again until the
            // parent's bound ends this.
            const bool refused = result == CA_ERROR_NOTAVAILABLE || result == CA_ERROR_IO;
            if (driver_ != Driver::sound_server || !refused ||
                probe_sound_server() != SoundServer::there) {
                return result == CA_SUCCESS;
            }
            pauses.wait();
        }
    }

    // The event id and the role are what the desktop's event-sound volume
    // and mute go by; the server caches the sound under the event id.
    ca_proplist *event_properties(const char *event, const char *cache_control) const
    {
        ca_proplist *properties = nullptr;
        if (canberra_->proplist_create(&properties) != CA_SUCCESS) {
            return nullptr;
        }
        if (canberra_->proplist_sets(properties, CA_PROP_EVENT_ID, event) != CA_SUCCESS ||
            canberra_->proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event") != CA_SUCCESS ||
            canberra_->proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, cache_control) !=
                CA_SUCCESS) {
            canberra_->proplist_destroy(properties);
            return nullptr;
        }
        return properties;
    }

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
    const Canberra *canberra_ = nullptr;
    ca_context *context_ = nullptr;
    bool tried_making_ = false;
    bool tried_opening_ = false;
    bool opened_ = false;
    std::uint32_t last_id_ = 0;
    // Set before each sound starts; the end of the one it names is posted.
    std::atomic<std::uint32_t> started_last_{0};
    sem_t finished_{};
};

// The settings the settings process answers. Where event sounds are off,
// the request is accepted and plays nothing, as on Windows with no sound
// scheme, and the child ends here.
SoundSettings sound_settings(int answer, Clock::time_point deadline, int reports)
{
    const SoundSettings settings = read_settings_answer(answer, deadline);
    if (!settings.event_sounds) {
        send(reports, report::accepted);
        _exit(0);
    }
    return settings;
}

// The events on the sound server. Each is played from the server's cache,
// where the desktop keeps its event sounds under their ids; one that is not
// there yet is uploaded by libcanberra first and then played, and one the
// cache refuses, such as a sound too large for it, is streamed. A play
// request goes out only while its answer can still be waited for, and with
// the parent's leave, so that the verdict says whether the server took it.
class OnTheServer {
public:
    OnTheServer(SoundServerConnection &connection, const SoundSettings &settings,
                const PlayerPipes &pipes, Clock::time_point start)
        : connection_(connection), settings_(settings), pipes_(pipes),
          last_request_(start + play_request_limit), device_(std::getenv("CANBERRA_DEVICE"))
    {
    }

    // Exits once the event has been accepted and, if streamed, played;
    // returns if it cannot be.
    void play(const char *event)
    {
        if (play_cached(event) != SoundServerConnection::Played::not_cached) {
            return;
        }
        // One connection at a time: a server that takes only so many
        // clients would otherwise fill up with ours, each waiting for its
        // libcanberra's. libcanberra's then asks for the sample it has just
        // cached, as ours would.
        connection_.close();
        if (!uploads_.use_theme(settings_) || !uploads_.open()) {
            return;
        }
        const int uploaded = uploads_.cache(event);
        if (uploaded == CA_SUCCESS && may_request(report::may_play_uploaded) &&
            uploads_.play_cached(event)) {
            send(pipes_.reports, report::accepted);
            _exit(0);
        }
        if (uploaded == CA_ERROR_TOOBIG && may_request(report::may_play) &&
            uploads_.stream(event)) {
            send(pipes_.reports, report::accepted);
            uploads_.wait_until_played();
            _exit(0);
        }
    }

private:
    // Whether a request may go out now: its answer is due in time, before
    // and after the parent's leave, for which the child waits. A parent
    // that gives none ends the child instead.
    bool may_request(char asking)
    {
        if (!connection_.answer_due_before(last_request_)) {
            return false;
        }
        send(pipes_.reports, asking);
        char leave = 0;
        ssize_t count = 0;
        do {
            count = read(pipes_.leave, &leave, 1);
        } while (count < 0 && errno == EINTR);
        return count == 1 && leave == report::leave_given &&
               connection_.answer_due_before(last_request_);
    }

    SoundServerConnection::Played play_cached(const char *event)
    {
        // Connected again, where the upload of an earlier event let the
        // server go, before the time left is judged.
        if (!connection_.open() || !may_request(report::may_play)) {
            return SoundServerConnection::Played::refused;
        }
        const SoundServerConnection::Played played = connection_.play_cached(event, device_);
        if (played == SoundServerConnection::Played::yes) {
            send(pipes_.reports, report::accepted);
            _exit(0);
        }
        return played;
    }

    SoundServerConnection &connection_;
    // Opened only for a sample not cached yet, and kept open: libcanberra
    // unloads its driver when a context goes, which the child need not.
    Context uploads_{Driver::sound_server};
    const SoundSettings &settings_;
    const PlayerPipes &pipes_;
    Clock::time_point last_request_;
    const char *device_; // where libcanberra plays, which the user may set
};

// ALSA has no cache: the sound is streamed, and held until it has played.
void play_on_alsa(Context &alsa, const char *event, int reports)
{
    if (alsa.stream(event)) {
        send(reports, report::accepted);
        alsa.wait_until_played();
        _exit(0);
    }
}

// libcanberra gives up the whole theme lookup where the user's data folder
// is there but cannot be used (a home of /dev/null, a file as
// XDG_DATA_HOME), though it skips one that does not exist. Such a folder is
// replaced here by the first of the system's, which libcanberra searches
// next anyway, so that the system's themes are found as they would be
// without it.
void pass_over_unusable_user_data_folder()
{
    const char *data_home = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    char sounds[PATH_MAX];
    int length = -1;
    if (data_home != nullptr && data_home[0] == '/') {
        length = std::snprintf(sounds, sizeof sounds, "%s/sounds", data_home);
    } else if (home != nullptr) {
        length = std::snprintf(sounds, sizeof sounds, "%s/.local/share/sounds", home);
    }
    // A folder whose name is too long for a path cannot be used either.
    struct stat found {};
    if (length < 0 || (static_cast<size_t>(length) < sizeof sounds &&
                       (stat(sounds, &found) == 0 ? S_ISDIR(found.st_mode) : errno == ENOENT))) {
        return;
    }
    const char *system = std::getenv("XDG_DATA_DIRS");
    if (system == nullptr || system[0] == '\0') {
        system = "/usr/local/share";
    }
    char first_system[PATH_MAX];
    const size_t length_of_first = std::strcspn(system, ":");
    if (length_of_first >= sizeof first_system) {
        return;
    }
    std::memcpy(first_system, system, length_of_first);
    first_system[length_of_first] = '\0';
    setenv("XDG_DATA_HOME", first_system, 1);
}

} // namespace

void play_theme_events(const char *const *events, int first_attempt, const PlayerPipes &pipes,
                       Clock::time_point start)
{
    int count = 0;
    while (events[count] != nullptr) {
        ++count;
    }
    // Before any thread: the libraries read the environment.
    pass_over_unusable_user_data_folder();
    // The server first, unless PULSE_SERVER names only servers nobody
    // listens on: libpulse, with some thirty libraries to load, could only
    // fail there.
    const bool server_wanted = first_attempt < count && probe_sound_server() != SoundServer::absent;
    SoundServerConnection connection;
    Context alsa(Driver::alsa);
    // What is tried first opens while the settings are read. The parent
    // has their answer too, and does not wait for this where event sounds
    // are off.
    const bool connected = server_wanted && connection.open();
    if (connected) {
        send(pipes.reports, report::connected);
    } else if (!server_wanted) {
        alsa.open();
    }
    // The settings' bound counts from when they are needed: on a machine so
    // slow that the player is late, the settings process is late as well.
    const SoundSettings settings =
        sound_settings(pipes.settings, Clock::now() + settings_limit, pipes.reports);
    OnTheServer server(connection, settings, pipes, start);
    for (int attempt = first_attempt; attempt < count; ++attempt) {
        if (connected) {
            server.play(events[attempt]);
        }
        send(pipes.reports, report::attempt_failed);
    }
    const bool alsa_usable = alsa.open() && alsa.use_theme(settings);
    for (int attempt = std::max(first_attempt - count, 0); attempt < count; ++attempt) {
        if (alsa_usable) {
            play_on_alsa(alsa, events[attempt], pipes.reports);
        }
        send(pipes.reports, report::attempt_failed);
    }
    send(pipes.reports, report::none_accepted);
    _exit(0);
}

} // namespace beepcheck::platform
