// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

namespace beepcheck::platform {

// Reads the desktop's sound settings in a process of its own, beside the
// player, so that loading GIO and reading the settings go on while the
// player loads libpulse and connects, and a crash among the settings
// libraries costs the user's theme, not the sound. Its answer
// (settings_answer.h) goes to the player, and a copy to the caller, who
// can then accept a request with event sounds off whatever the player is
// doing. It has to be started while the caller has one thread.
class SettingsProcess {
public:
    // Makes the pipes of its answer; start() starts the process.
    SettingsProcess();
    SettingsProcess(const SettingsProcess &) = delete;
    SettingsProcess &operator=(const SettingsProcess &) = delete;
    // Ends it, with whatever it started.
    ~SettingsProcess();

    // In the player, forked before start(): closes every end but the
    // player's answer, so that it sees the end of an answer that never
    // comes, and returns that, -1 if there is none. A reader that finds it
    // closed before a whole answer takes the defaults.
    int keep_only_players_answer();

    // Starts the process, and closes the caller's ends but its copy.
    void start();

    // The read end of the caller's copy, -1 if there is none.
    int copy() const { return copy_; }

private:
    pid_t pid_ = -1;
    int answer_ = -1;
    int writer_ = -1;
    int copy_ = -1;
    int copy_writer_ = -1;
};

} // namespace beepcheck::platform
