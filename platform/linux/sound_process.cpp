// SPDX-License-Identifier: MIT
//
// The parent's side of a call. The sound and settings libraries run in
// child processes, the player and the settings process it reads, so that
// whatever they do there (crash, hang, print, read the terminal) stays
// there; the parent only follows the player's reports, and a copy of the
// settings' answer, within the call's bounds. When a player dies without an
// answer, a fresh one goes on with the next attempt. Nothing here
// allocates, so nothing can throw out of MessageBeep.

#include "sound_process.h"

#include "call_bounds.h"
#include "child_process.h"
#include "settings_answer.h"
#include "settings_process.h"
#include "sound_player.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace beepcheck::platform {
namespace {

[[noreturn]] void become_player(const char *const *events, int first_attempt,
                                const PlayerPipes &pipes, pid_t parent, Clock::time_point start)
{
    // The program has one thread, so the child may use the libraries in
    // full.
    if (isolate_child(parent)) {
        play_theme_events(events, first_attempt, pipes, start);
    }
    (void)!write(pipes.reports, &report::none_accepted, 1);
    _exit(0);
}

// One player process, with the settings process it reads, the read end of
// its reports and the write end of the leave it is given; killed and reaped
// when it goes out of scope.
class Player {
public:
    Player(const char *const *events, int first_attempt, Clock::time_point start)
    {
        PlayerPipes pipes{-1, -1, -1};
        if (!make_pipe(reports_, pipes.reports)) {
            return;
        }
        if (!make_pipe(pipes.leave, leave_)) {
            close_end(pipes.reports);
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(reports_);
            close(leave_);
            pipes.settings = settings_.keep_only_players_answer();
            become_player(events, first_attempt, pipes, parent, start);
        }
        close_end(pipes.reports);
        close_end(pipes.leave);
        // Started second: libpulse, which the player loads, takes longer
        // than the settings.
        if (pid_ > 0) {
            settings_.start();
        }
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    ~Player()
    {
        if (pid_ > 0) {
            end_child(pid_);
        }
        close_end(reports_);
        close_end(leave_);
    }

    bool started() const { return pid_ > 0; }
    int reports() const { return reports_; }
    int settings_copy() const { return settings_.copy(); }
    // Lets the player send the play request it asked to; whether it can.
    bool give_leave() const { return write(leave_, &report::leave_given, 1) == 1; }

private:
    // Ended after the player, which reads it.
    SettingsProcess settings_;
    pid_t pid_ = -1;
    int reports_ = -1;
    int leave_ = -1;
};

// How a player's reports end. A request to play a sample the player has
// just uploaded, which the server has taken but not answered by the
// deadline, is taken as accepted: the server plays what it has taken.
enum class End { accepted, taken_unanswered, event_sounds_off, none_accepted, died, out_of_time };

struct Progress {
    End end = End::died;
    int attempts_failed = 0;
};

// Follows one child's reports until its final word, its death or the
// deadline for an answer, which a server's answer, and then a play request
// sent to it, move on. A request goes out only with leave given before the
// deadline, so that one given up on cannot have reached the server. The
// settings' answer is watched beside them: with event sounds off, the
// request is accepted whatever the child is waiting for, a server that
// hangs or a library that blocks while it loads.
Progress follow(const Player &player, Clock::time_point start, Clock::time_point &answer_deadline)
{
    Progress progress;
    pollfd watched[] = {{player.reports(), POLLIN, 0}, {player.settings_copy(), POLLIN, 0}};
    pollfd &reports = watched[0];
    pollfd &settings = watched[1];
    // The settings are settled once every place before the one that chose
    // has answered; past their bound from the call's start, a place that
    // has not answered yet is passed over, here as in a player that has not
    // asked for them sooner.
    SettingsAnswers copy;
    bool uploaded_play_sent = false;
    for (;;) {
        if (!readable_before(watched, 2, answer_deadline)) {
            progress.end = uploaded_play_sent ? End::taken_unanswered : End::out_of_time;
            return progress;
        }
        if (settings.revents != 0 && !copy.read_from(settings.fd)) {
            settings.fd = -1; // over
        }
        if ((copy.settled() || Clock::now() > start + settings_limit) &&
            !copy.settings().event_sounds) {
            progress.end = End::event_sounds_off;
            return progress;
        }
        if (reports.revents == 0) {
            continue;
        }
        char report = 0;
        const ssize_t count = read(player.reports(), &report, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count != 1) {
            return progress; // closed without a final word: the child died
        }
        uploaded_play_sent = false;
        switch (report) {
        case report::attempt_failed:
            ++progress.attempts_failed;
            break;
        case report::connected:
            answer_deadline = std::max(answer_deadline, start + play_request_limit);
            break;
        case report::may_play:
        case report::may_play_uploaded:
            if (Clock::now() > answer_deadline || !player.give_leave()) {
                progress.end = End::out_of_time;
                return progress;
            }
            answer_deadline = start + answer_limit;
            uploaded_play_sent = report == report::may_play_uploaded;
            break;
        case report::accepted:
            progress.end = End::accepted;
            return progress;
        default:
            progress.end = End::none_accepted;
            return progress;
        }
    }
}

} // namespace

bool play_theme_sound(const char *const *events)
{
    const auto start = Clock::now();
    auto answer_deadline = start + connection_limit;
    // Each child that dies moves this on by at least one, so the attempts
    // run out.
    int first_attempt = 0;
    for (;;) {
        const Player player(events, first_attempt, start);
        if (!player.started()) {
            return false;
        }
        const Progress progress = follow(player, start, answer_deadline);
        if (progress.end == End::accepted) {
            // A streamed sound plays as long as its child lives.
            readable_before(player.reports(), start + streamed_playback_limit);
            return true;
        }
        if (progress.end == End::event_sounds_off || progress.end == End::taken_unanswered) {
            return true;
        }
        if (progress.end != End::died) {
            return false;
        }
        first_attempt += progress.attempts_failed + 1;
    }
}

} // namespace beepcheck::platform
