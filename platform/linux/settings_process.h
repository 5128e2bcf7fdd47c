// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

namespace beepcheck::platform {

// Reads the desktop's sound settings in a process of its own, started
// before the player, so that loading GIO and reading the settings go on
// while the player loads libpulse and connects, and a crash among the
// settings libraries costs the user's theme, not the sound. Its answer is
// the player's to read (settings_answer.h). It has to be started while the
// caller has one thread.
class SettingsProcess {
public:
    SettingsProcess();
    SettingsProcess(const SettingsProcess &) = delete;
    SettingsProcess &operator=(const SettingsProcess &) = delete;
    // Ends it, with whatever it started.
    ~SettingsProcess();

    // The read end of its answer, -1 if it could not be started: a reader
    // that finds it closed early takes the defaults.
    int answer() const { return answer_; }
    // Closes the caller's copy, once the player has its own.
    void hand_over_answer();

private:
    pid_t pid_ = -1;
    int answer_ = -1;
};

} // namespace beepcheck::platform
