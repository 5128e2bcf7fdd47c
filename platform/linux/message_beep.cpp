// MessageBeep for Linux: what the desktop does for an event sound, in the
// order Windows documents for its own MessageBeep. The alert's sound from the
// XDG sound theme, else the theme's default sound, else the terminal's bell.

#include <windows.h>

#include <canberra.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// libcanberra waits as long as the sound server takes to answer, which for
// a server that has hung is libpulse's 30 s request timeout.
constexpr auto server_answer_limit = std::chrono::seconds(2);

// libcanberra plays from this process, so returning before the sound ends
// would cut it off when the process exits.
constexpr auto playback_limit = std::chrono::seconds(5);

// The theme's events to try for a message-box type, best first.
std::vector<const char *> theme_events_for(UINT type)
{
    std::vector<const char *> events;
    if (type == MB_ICONWARNING) {
        events.push_back("dialog-warning");
    }
    events.push_back("bell");
    return events;
}

// What the caller and the thread that talks to the sound server tell each
// other. Both own it: a caller that gives up on a hung server leaves that
// thread behind, blocked inside libcanberra.
struct ServerExchange {
    enum class Outcome { pending, accepted, refused };

    std::mutex mutex;
    std::condition_variable changed;
    Outcome outcome = Outcome::pending;
    std::uint32_t playing = 0; // the id of the sound started last
    bool sound_ended = false;  // whether that sound has ended
    bool caller_gone = false;

    template <typename Change> void update(Change change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

// libcanberra may also report the end of a sound that failed to start, so
// only the end of the one playing counts.
void on_sound_ended(ca_context * /*context*/, std::uint32_t id, int /*error*/, void *userdata)
{
    auto *exchange = static_cast<ServerExchange *>(userdata);
    exchange->update([exchange, id] {
        if (id == exchange->playing) {
            exchange->sound_ended = true;
        }
    });
}

bool start_theme_sound(ca_context *context, std::uint32_t id, const char *event,
                       ServerExchange &exchange)
{
    ca_proplist *properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        return false;
    }
    exchange.update([&exchange, id] {
        exchange.playing = id;
        exchange.sound_ended = false;
    });
    const bool started =
        ca_proplist_sets(properties, CA_PROP_EVENT_ID, event) == CA_SUCCESS &&
        ca_context_play_full(context, id, properties, on_sound_ended, &exchange) == CA_SUCCESS;
    ca_proplist_destroy(properties);
    return started;
}

bool open_on_pulse(ca_context *context)
{
    // Pinned: the ALSA driver lets alsa-lib print on standard error on a
    // machine without a sound card.
    return ca_context_set_driver(context, "pulse") == CA_SUCCESS &&
           ca_context_open(context) == CA_SUCCESS;
}

void talk_to_sound_server(const std::shared_ptr<ServerExchange> &exchange,
                          const std::vector<const char *> &events)
{
    ca_context *context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS) {
        exchange->update([&] { exchange->outcome = ServerExchange::Outcome::refused; });
        return;
    }
    bool accepted = false;
    if (open_on_pulse(context)) {
        std::uint32_t id = 0;
        for (const char *event : events) {
            accepted = start_theme_sound(context, ++id, event, *exchange);
            if (accepted) {
                break;
            }
        }
    }
    exchange->update([&] {
        exchange->outcome =
            accepted ? ServerExchange::Outcome::accepted : ServerExchange::Outcome::refused;
    });
    if (accepted) {
        // Destroying the context stops the sound, so hold it until the sound
        // has ended or the caller has stopped waiting for it.
        std::unique_lock lock(exchange->mutex);
        exchange->changed.wait(lock,
                               [&] { return exchange->sound_ended || exchange->caller_gone; });
    }
    ca_context_destroy(context);
}

bool play_theme_sound(const std::vector<const char *> &events)
{
    const auto answer_deadline = Clock::now() + server_answer_limit;
    auto exchange = std::make_shared<ServerExchange>();
    std::thread server_talk;
    try {
        server_talk = std::thread(talk_to_sound_server, exchange, events);
    } catch (const std::system_error &) {
        return false;
    }

    std::unique_lock lock(exchange->mutex);
    const bool answered = exchange->changed.wait_until(lock, answer_deadline, [&] {
        return exchange->outcome != ServerExchange::Outcome::pending;
    });
    const bool accepted = exchange->outcome == ServerExchange::Outcome::accepted;
    if (accepted) {
        exchange->changed.wait_for(lock, playback_limit, [&] { return exchange->sound_ended; });
    }
    exchange->caller_gone = true;
    lock.unlock();
    exchange->changed.notify_all();

    // Once the server has answered, the thread only has to let go of its
    // context; a thread still waiting on a hung server is left to libpulse's
    // own timeout, or to the end of the process.
    if (answered) {
        server_talk.join();
    } else {
        server_talk.detach();
    }
    return accepted;
}

bool ring_terminal_bell()
{
    int terminal = -1;
    do {
        terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (terminal < 0 && errno == EINTR);
    if (terminal < 0) {
        return false;
    }
    ssize_t written = -1;
    do {
        written = write(terminal, "\a", 1);
    } while (written < 0 && errno == EINTR);
    close(terminal);
    return written == 1;
}

} // namespace

extern "C" BOOL MessageBeep(UINT type)
{
    return play_theme_sound(theme_events_for(type)) || ring_terminal_bell() ? 1 : 0;
}
