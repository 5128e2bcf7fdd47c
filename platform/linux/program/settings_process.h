// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

namespace beepcheck::platform {

// Reads the desktop's sound settings in a process of its own, beside the
// player, so that loading GIO and reading the settings go on while the
// player loads libpulse and connects, and a crash among the settings
// libraries costs the user's theme, not the sound. Its answer
// (settings_answer.h) is the program's alone to read. It has to be started
// while the program has one thread.
class SettingsProcess {
public:
    SettingsProcess() = default;
    SettingsProcess(const SettingsProcess &) = delete;
    SettingsProcess &operator=(const SettingsProcess &) = delete;
    ~SettingsProcess() { end(); }

    // Starts the process; false where it cannot be.
    bool start();
    // The read end of its answer, -1 where there is none.
    int answer() const { return answer_; }
    // Ends it, with whatever it started, and closes its answer.
    void end();

private:
    pid_t pid_ = -1;
    int answer_ = -1;
};

} // namespace beepcheck::platform
