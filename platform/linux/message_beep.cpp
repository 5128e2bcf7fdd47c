// SPDX-License-Identifier: MIT
//
// MessageBeep for Linux: what the desktop does for an event sound, in the
// order Windows documents for its own MessageBeep. The alert's sound from the
// XDG sound theme, else the theme's default sound, else the terminal's bell.
//
// Like Windows, it queues the sound and returns: the sound server plays it
// from its sample cache, on its own, after this process has gone. The
// conversation with the server runs in a child process, so that whatever the
// sound libraries do there (crash, hang, print) stays there.

#include <windows.h>

#include <canberra.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <initializer_list>

namespace {

using Clock = std::chrono::steady_clock;

// From the start of the call. libcanberra itself would wait as long as the
// server takes, which for a server that has hung is libpulse's 30 s.
constexpr auto server_answer_limit = std::chrono::seconds(2);
// A sound the server cannot cache plays only while the child streams it.
constexpr auto streamed_playback_limit = std::chrono::milliseconds(5500);

// The theme's events to try for a message-box type, best first; a type
// without a sound of its own gets the default sound, as on Windows.
const char *const *theme_events_for(UINT type)
{
    static const char *const warning[] = {"dialog-warning", "bell", nullptr};
    static const char *const other[] = {"bell", nullptr};
    return type == MB_ICONWARNING ? warning : other;
}

// The child's standard streams on /dev/null: what the libraries print is
// lost, and nothing reaches the parent's streams or its buffers.
bool silence_standard_streams()
{
    const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_device < 0) {
        return false;
    }
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (dup2(null_device, stream) < 0) {
            return false;
        }
    }
    // Where a standard stream was closed, /dev/null has taken its place.
    if (null_device > STDERR_FILENO) {
        close(null_device);
    }
    return true;
}

bool open_on_pulse(ca_context *context)
{
    // Pinned: the desktop's sound server plays its event sounds, and
    // libcanberra's other drivers would open the sound card past it.
    return ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "beepcheck", nullptr) ==
               CA_SUCCESS &&
           ca_context_set_driver(context, "pulse") == CA_SUCCESS &&
           ca_context_open(context) == CA_SUCCESS;
}

// Asks the server to play the event; true once it has accepted. The event
// id and the role are what the desktop's event-sound volume and mute go by.
bool play(ca_context *context, std::uint32_t id, const char *event, const char *cache_control)
{
    ca_proplist *properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        return false;
    }
    const bool accepted =
        ca_proplist_sets(properties, CA_PROP_EVENT_ID, event) == CA_SUCCESS &&
        ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event") == CA_SUCCESS &&
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, cache_control) == CA_SUCCESS &&
        ca_context_play_full(context, id, properties, nullptr, nullptr) == CA_SUCCESS;
    ca_proplist_destroy(properties);
    return accepted;
}

void wait_until_played(ca_context *context, std::uint32_t id)
{
    const timespec pause{0, 10'000'000};
    int playing = 1;
    while (ca_context_playing(context, id, &playing) == CA_SUCCESS && playing) {
        nanosleep(&pause, nullptr);
    }
}

// The child: plays the first event it can and writes one byte to `answer`
// once the server has accepted it. "permanent" keeps the sound in the
// server's cache under its event id, where the desktop keeps its own event
// sounds, so that later runs and the desktop find it there; a "volatile"
// entry may expire and be uploaded again. A sound the cache refuses, such as
// one too large for it, is streamed and held until it has played.
[[noreturn]] void request_theme_sound(const char *const *events, int answer)
{
    ca_context *context = nullptr;
    if (!silence_standard_streams() || ca_context_create(&context) != CA_SUCCESS ||
        !open_on_pulse(context)) {
        _exit(0);
    }
    std::uint32_t id = 0;
    for (; *events != nullptr; ++events) {
        if (play(context, ++id, *events, "permanent")) {
            (void)!write(answer, "", 1);
            _exit(0);
        }
        if (play(context, ++id, *events, "never")) {
            (void)!write(answer, "", 1);
            wait_until_played(context, id);
            _exit(0);
        }
    }
    _exit(0);
}

// Whether `fd` became readable, or hung up, before the deadline.
bool readable_before(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

// The parent: whether the child's answer came in time; after it, the end of
// the child, which for a streamed sound is the end of the sound.
bool wait_for_acceptance(int answer, Clock::time_point start)
{
    char accepted = 0;
    if (!readable_before(answer, start + server_answer_limit) || read(answer, &accepted, 1) != 1) {
        return false;
    }
    readable_before(answer, start + streamed_playback_limit);
    return true;
}

bool play_theme_sound(const char *const *events)
{
    const auto start = Clock::now();
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) < 0) {
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The program has one thread, so the child may use the libraries in
        // full. It dies with the program, whatever it is doing then.
        close(answer[0]);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent) {
            _exit(0);
        }
        request_theme_sound(events, answer[1]);
    }
    close(answer[1]);
    const bool accepted = child > 0 && wait_for_acceptance(answer[0], start);
    close(answer[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return accepted;
}

// A job in the background may write to its terminal unless the terminal's
// TOSTOP forbids it.
bool may_write_to(int terminal)
{
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 &&
           ((settings.c_lflag & TOSTOP) == 0 || tcgetpgrp(terminal) == getpgrp());
}

// Never waits: a terminal that cannot take the byte at once, its output
// stopped for instance, refuses it instead.
bool ring_terminal_bell()
{
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0) {
        return false;
    }
    ssize_t written = -1;
    if (may_write_to(terminal)) {
        // Blocked, SIGTTOU cannot stop the program should it be sent to the
        // background between the check and the write.
        sigset_t job_control_stop;
        sigset_t previous;
        sigemptyset(&job_control_stop);
        sigaddset(&job_control_stop, SIGTTOU);
        sigprocmask(SIG_BLOCK, &job_control_stop, &previous);
        do {
            written = write(terminal, "\a", 1);
        } while (written < 0 && errno == EINTR);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    close(terminal);
    return written == 1;
}

} // namespace

extern "C" BOOL MessageBeep(UINT type)
{
    return play_theme_sound(theme_events_for(type)) || ring_terminal_bell() ? 1 : 0;
}
