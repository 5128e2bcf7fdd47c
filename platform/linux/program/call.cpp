// SPDX-License-Identifier: MIT
//
// The program's side of a call. The sound and settings libraries run in
// child processes, the player and the settings process, so that whatever
// they do there (crash, hang, print, read the terminal) stays there. The
// program reads the settings' answer and decides it, once, for the whole
// call; it follows the player's reports within the call's bounds, and
// sends it the settings and its leave. When a player dies without an
// answer, a fresh one goes on with the next attempt. Nothing here
// allocates, so nothing can throw out of MessageBeep.

#include "call.h"

#include "call_bounds.h"
#include "child_process.h"
#include "player_protocol.h"
#include "settings_decision.h"
#include "settings_process.h"
#include "sound_player.h"

#include <poll.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace beepcheck::platform {
namespace {

// One player process, the read end of its reports and the write end of the
// program's replies; killed and reaped when it goes out of scope.
class Player {
public:
    Player(const char *const *events, Attempt first)
    {
        PlayerPipes pipes{-1, -1};
        if (!make_pipe(reports_, pipes.reports)) {
            return;
        }
        if (!make_pipe(pipes.replies, replies_)) {
            close_end(pipes.reports);
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The program has one thread, so the player may use the
            // libraries in full.
            if (isolate_child(parent, pipes.reports, pipes.replies)) {
                run_player(events, first, pipes);
            }
            (void)!write(pipes.reports, &report::none_accepted, 1);
            _exit(0);
        }
        close_end(pipes.reports);
        close_end(pipes.replies);
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    ~Player()
    {
        if (pid_ > 0) {
            end_child(pid_);
        }
        close_end(reports_);
        close_end(replies_);
    }

    bool started() const { return pid_ > 0; }
    int reports() const { return reports_; }
    bool send(const SoundSettings &settings) const { return send_settings(replies_, settings); }
    // Lets the player send the play request it asked to; whether it can.
    bool give_leave() const { return write(replies_, &reply::leave, 1) == 1; }

private:
    pid_t pid_ = -1;
    int reports_ = -1;
    int replies_ = -1;
};

// The desktop's settings for the whole call: read by one process, and
// decided once, when every place before the one that chose has answered,
// or at their bound. That counts from when they are needed: when the player
// is ready to send its request, and at the latest from settings_limit into
// the call, so that with event sounds off the verdict never waits for a
// server that hangs.
class CallSettings {
public:
    explicit CallSettings(Clock::time_point start)
        : needed_since_(start + settings_limit), latest_(start + answer_limit)
    {
    }
    CallSettings(const CallSettings &) = delete;
    CallSettings &operator=(const CallSettings &) = delete;

    // Starts the process that reads them, the first time only.
    void start()
    {
        if (!started_) {
            if (!process_.start()) {
                answers_.end();
            }
            asked_since_ = Clock::now();
        }
        started_ = true;
    }

    // The read end of the answer while it is waited for, else -1.
    int answer() const { return decided_ ? -1 : process_.answer(); }
    // Reads what has come, without waiting.
    void read() { answers_.read_from(process_.answer()); }

    // From now, unless they were needed before.
    void needed() { needed_since_ = std::min(needed_since_, Clock::now()); }
    // When they are decided at the latest: never before the process that
    // reads them has had its time, however late a machine too busy to run
    // the call started it, but within the verdict's bound.
    Clock::time_point bound() const
    {
        return std::min(std::max(needed_since_, asked_since_) + settings_limit, latest_);
    }

    // Decides them where they are settled, or their bound has passed; the
    // process that was reading them is then ended, with whatever it
    // started. Whether they are decided.
    bool decide()
    {
        if (!decided_) {
            if (Clock::now() >= bound()) {
                answers_.end();
            }
            if (answers_.settled()) {
                decided_ = answers_.settings();
                process_.end();
            }
        }
        return decided_.has_value();
    }
    // Waits for them until they are decided; the decision.
    const SoundSettings &wait_for_them()
    {
        while (!decide()) {
            if (readable_before(answer(), bound())) {
                read();
            }
        }
        return *decided_;
    }
    // Once decided.
    const SoundSettings &decided() const { return *decided_; }

private:
    SettingsProcess process_;
    bool started_ = false;
    SettingsDecision answers_;
    Clock::time_point needed_since_;
    Clock::time_point asked_since_;
    Clock::time_point latest_;
    std::optional<SoundSettings> decided_;
};

// How a player's reports end. A play request the server has not answered
// by the deadline counts as not accepted: whether it plays is then the
// server's to say, and one stopped meanwhile has been measured to play
// nothing in most cases (see LINUX.md).
enum class End { accepted, event_sounds_off, none_accepted, died, out_of_time };

struct Progress {
    End end = End::died;
    int attempts_failed = 0;
};

// One call: its bounds, its settings, and the players that try its events.
class Call {
public:
    explicit Call(const char *const *events) : events_(events)
    {
        while (events_[count_] != nullptr) {
            ++count_;
        }
    }

    bool play()
    {
        // Each player that dies moves this on by at least one, so the
        // attempts run out.
        for (Attempt first;;) {
            if (first.way == Attempt::Way::none_left) {
                return event_sounds_off();
            }
            const Player player(events_, first);
            // Started second: libpulse, which the player loads, takes longer
            // than the settings.
            settings_.start();
            if (!player.started()) {
                return event_sounds_off();
            }
            const Progress progress = follow(player);
            switch (progress.end) {
            case End::accepted:
                // A streamed sound plays as long as its player lives.
                readable_before(player.reports(), start_ + streamed_playback_limit);
                return true;
            case End::event_sounds_off:
                return true;
            case End::died:
                for (int moved = 0; moved <= progress.attempts_failed; ++moved) {
                    first = first.after(count_, server_answered_);
                }
                break;
            case End::none_accepted:
            case End::out_of_time:
                return event_sounds_off();
            }
        }
    }

private:
    // Whether the call ends without a sound because the user turned event
    // sounds off, which accepts the request: where the settings are not
    // decided yet, they are waited for.
    bool event_sounds_off()
    {
        settings_.start();
        return !settings_.wait_for_them().event_sounds;
    }

    // Follows one player's reports until its final word, its death or the
    // deadline for an answer, which a server's answer, and then a play
    // request sent to it, move on. A request goes out only with leave given
    // before the deadline, so that one given up on cannot have reached the
    // server. The settings' answer is watched beside them: with event sounds
    // off, the request is accepted whatever the player is waiting for, a
    // server that hangs or a library that blocks while it loads.
    Progress follow(const Player &player)
    {
        Progress progress;
        bool settings_sent = false;
        for (;;) {
            pollfd watched[] = {{player.reports(), POLLIN, 0}, {settings_.answer(), POLLIN, 0}};
            const Clock::time_point deadline = settings_.answer() < 0
                                                   ? answer_deadline_
                                                   : std::min(answer_deadline_, settings_.bound());
            const bool ready = readable_before(watched, 2, deadline);
            if (watched[1].revents != 0) {
                settings_.read();
            }
            if (settings_.decide()) {
                if (!settings_.decided().event_sounds) {
                    progress.end = End::event_sounds_off;
                    return progress;
                }
                settings_sent = settings_sent || player.send(settings_.decided());
            }
            if (!ready && Clock::now() >= answer_deadline_) {
                progress.end = End::out_of_time;
                return progress;
            }
            if (watched[0].revents == 0) {
                continue;
            }
            char report = 0;
            const ssize_t count = read(player.reports(), &report, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count != 1) {
                return progress; // closed without a final word: the player died
            }
            switch (report) {
            case report::attempt_failed:
                ++progress.attempts_failed;
                break;
            case report::connected:
                server_answered_ = true;
                answer_deadline_ = std::max(answer_deadline_, start_ + play_request_limit);
                break;
            case report::needs_settings:
                settings_.needed();
                break;
            case report::may_play: {
                // Only a request whose answer can come by the last moment
                // one may, judged by how slow the server has been, and only
                // while the call waits.
                Clock::time_point due;
                if (!read_due(player.reports(), due)) {
                    return progress;
                }
                if (Clock::now() > answer_deadline_ || due > start_ + play_request_limit ||
                    !player.give_leave()) {
                    progress.end = End::out_of_time;
                    return progress;
                }
                answer_deadline_ = start_ + answer_limit;
                break;
            }
            case report::accepted:
                progress.end = End::accepted;
                return progress;
            default:
                progress.end = End::none_accepted;
                return progress;
            }
        }
    }

    const char *const *events_;
    int count_ = 0;
    bool server_answered_ = false; // by any player of the call
    const Clock::time_point start_ = program_start();
    Clock::time_point answer_deadline_ = start_ + connection_limit;
    CallSettings settings_{start_};
};

} // namespace

bool play_theme_sound(const char *const *events)
{
    Call call(events);
    return call.play();
}

} // namespace beepcheck::platform
