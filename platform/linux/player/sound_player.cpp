// SPDX-License-Identifier: MIT
//
// The child's conversation with the sound libraries. It tries the desktop's
// sound server first, which PulseAudio and PipeWire serve alike: the server
// keeps the sound in its sample cache and plays it from there on its own,
// so the call returns at once. Only where no server can play it does it
// stream the sound to ALSA's default device, the sound card of a system
// without a sound server, and hold it until it has played.

#include "sound_player.h"

#include "call_bounds.h"
#include "canberra_context.h"
#include "player_protocol.h"
#include "sound_server_connection.h"
#include "sound_server_probe.h"
#include "sound_settings.h"
#include "user_language.h"

#include <canberra.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace beepcheck::platform {
namespace {

void send(int reports, char report)
{
    (void)!write(reports, &report, 1);
}

// How the player's attempts end: with none accepted, a sound the server
// or ALSA has taken, or one the player streams and has to stay for.
enum class Outcome { none_accepted, accepted, streaming };

// The events, tried in turn. On the sound server each is played from the
// server's cache, where the desktop keeps its event sounds under their ids;
// one that is not there yet is uploaded by libcanberra first and then
// played, and one the cache refuses, such as a sound too large for it, is
// streamed. A play request goes out only while its answer can still be
// waited for, and with the program's leave, so that the verdict says
// whether the server took it. On ALSA, which has no cache, the sound is
// streamed.
class SoundPlayer {
public:
    SoundPlayer(const char *const *events, const PlayerPipes &pipes)
        : events_(events), pipes_(pipes), device_(std::getenv("CANBERRA_DEVICE"))
    {
        while (events_[count_] != nullptr) {
            ++count_;
        }
    }

    Outcome play(Attempt first)
    {
        // The server first, unless PULSE_SERVER names only servers nobody
        // listens on: libpulse, with some thirty libraries to load, could
        // only fail there. What is tried first opens while the settings are
        // read.
        const bool server_wanted =
            first.way == Attempt::Way::sound_server && probe_sound_server() != SoundServer::absent;
        const bool connected = server_wanted && connection_.open();
        if (connected) {
            send(pipes_.reports, report::connected);
        } else if (!server_wanted) {
            alsa_.open();
        }
        send(pipes_.reports, report::needs_settings);
        // While the settings come: libcanberra, which tells whether the
        // server's cached sample is the chosen theme's.
        if (connected) {
            uploads_.prepare();
        }
        if (!read_settings(pipes_.replies, settings_)) {
            return Outcome::none_accepted;
        }
        for (Attempt attempt = first; attempt.way != Attempt::Way::none_left;
             attempt = attempt.after(count_, connected)) {
            const char *event = events_[attempt.event];
            const Outcome outcome = attempt.way == Attempt::Way::alsa ? on_alsa(event)
                                    : connected                       ? on_the_server(event)
                                                                      : Outcome::none_accepted;
            if (outcome != Outcome::none_accepted) {
                return outcome;
            }
            send(pipes_.reports, report::attempt_failed);
        }
        return Outcome::none_accepted;
    }

    // Until the sound play() left streaming has played.
    void wait_until_played() { streaming_->wait_until_played(); }

private:
    // Whether a sample made from `file` is the event's sound in the chosen
    // theme: it is, where nobody recorded the file it was made from, or
    // where libcanberra cannot tell which file the theme gives.
    bool is_the_themes(const char *file, const char *event)
    {
        if (file == nullptr) {
            return true;
        }
        const CanberraContext::ThemeFile themes = uploads_.sound_file(event, settings_);
        return !themes.known || (themes.path && std::strcmp(themes.path.get(), file) == 0);
    }

    Outcome on_the_server(const char *event)
    {
        // Connected again, where the upload of an earlier event let the
        // server go.
        if (!connection_.open()) {
            return Outcome::none_accepted;
        }
        // A sample of another theme's file, or of one the theme no longer
        // has, is replaced, as the desktops' sound plug-ins replace theirs
        // when the theme changes.
        using Cached = SoundServerConnection::CachedSample;
        const Cached cached = connection_.cached_sample(event);
        if (cached.state == Cached::State::unanswered) {
            return Outcome::none_accepted;
        }
        if (cached.state == Cached::State::held && is_the_themes(cached.file.get(), event)) {
            if (!may_request()) {
                return Outcome::none_accepted;
            }
            const SoundServerConnection::Played played =
                connection_.play_from_cache(event, device_);
            if (played != SoundServerConnection::Played::not_cached) {
                return played == SoundServerConnection::Played::yes ? Outcome::accepted
                                                                    : Outcome::none_accepted;
            }
        }
        // One connection at a time: a server that takes only so many
        // clients would otherwise fill up with ours, each waiting for its
        // libcanberra's. libcanberra's then asks for the sample it has just
        // uploaded, as ours would.
        connection_.close();
        if (!uploads_.use_theme(settings_) || !uploads_.open()) {
            return Outcome::none_accepted;
        }
        const int uploaded = uploads_.upload(event);
        if (uploaded == CA_SUCCESS) {
            return may_request() && uploads_.play_uploaded(event) ? Outcome::accepted
                                                                  : Outcome::none_accepted;
        }
        return uploaded == CA_ERROR_TOOBIG ? stream(uploads_, event) : Outcome::none_accepted;
    }

    Outcome on_alsa(const char *event)
    {
        return alsa_.open() && alsa_.use_theme(settings_) ? stream(alsa_, event)
                                                          : Outcome::none_accepted;
    }

    // A sound streamed on the server only goes out with leave, as a play
    // request does; on ALSA the player is the only one to know.
    Outcome stream(CanberraContext &context, const char *event)
    {
        if (&context == &uploads_ && !may_request()) {
            return Outcome::none_accepted;
        }
        if (!context.stream(event)) {
            return Outcome::none_accepted;
        }
        streaming_ = &context;
        return Outcome::streaming;
    }

    // Whether a request may go out now: the program's to say, told when
    // its answer is due; the player waits for its leave. A program that
    // gives none ends the player instead.
    bool may_request()
    {
        if (!send_may_play(pipes_.reports, connection_.answer_due())) {
            return false;
        }
        char leave = 0;
        ssize_t count = 0;
        do {
            count = read(pipes_.replies, &leave, 1);
        } while (count < 0 && errno == EINTR);
        return count == 1 && leave == reply::leave;
    }

    const char *const *events_;
    int count_ = 0;
    const PlayerPipes &pipes_;
    const char *device_; // where libcanberra plays, which the user may set
    SoundSettings settings_;
    SoundServerConnection connection_;
    // Opened only for a sample not cached yet, and kept open: libcanberra
    // unloads its driver when a context goes, which the player need not.
    CanberraContext uploads_{CanberraContext::Driver::sound_server};
    CanberraContext alsa_{CanberraContext::Driver::alsa};
    CanberraContext *streaming_ = nullptr;
};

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
    struct stat found = {};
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

void run_player(const char *const *events, Attempt first, const PlayerPipes &pipes)
{
    // Before any thread: the libraries read the environment.
    pass_over_unusable_user_data_folder();
    SoundPlayer player(events, pipes);
    const Outcome outcome = player.play(first);
    send(pipes.reports,
         outcome == Outcome::none_accepted ? report::none_accepted : report::accepted);
    if (outcome == Outcome::streaming) {
        player.wait_until_played();
    }
    _exit(0);
}

} // namespace beepcheck::platform
