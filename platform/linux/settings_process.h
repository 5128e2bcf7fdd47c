// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

namespace beepcheck::platform {

// Reads the desktop's sound settings in a process of its own, beside the
// player, so that loading GIO and reading the settings go on while the
// player loads libpulse and connects, and a crash among the settings
// libraries costs the user's theme, not the sound. Its answer is the
// player's to read (settings_answer.h). It has to be started while the
// caller has one thread.
class SettingsProcess {
public:
    // Makes the pipe of its answer; start() starts the process.
    SettingsProcess();
    SettingsProcess(const SettingsProcess &) = delete;
    SettingsProcess &operator=(const SettingsProcess &) = delete;
    // Ends it, with whatever it started.
    ~SettingsProcess();

    // The read end of its answer, -1 if there is none: a reader that finds
    // it closed before a whole answer takes the defaults. A reader forked
    // before start() closes writer() first, so that it sees the end of an
    // answer that never comes.
    int answer() const { return answer_; }
    int writer() const { return writer_; }

    // Starts the process, and closes the caller's ends of the answer.
    void start();

private:
    pid_t pid_ = -1;
    int answer_ = -1;
    int writer_ = -1;
};

} // namespace beepcheck::platform
