// SPDX-License-Identifier: MIT
#pragma once

#include "call_bounds.h"
#include "desktop_sound_settings.h"

#include <sys/types.h>

namespace beepcheck::platform {

// Reads the desktop's sound settings in a process of its own, while the
// caller goes on: loading GIO and reading the settings then take no time
// from connecting to the sound server, which loads libpulse, and a crash
// among the settings libraries costs the user's theme, not the sound. It
// has to be started while the caller has one thread.
class SettingsReader {
public:
    // `inherited` is a descriptor of the caller's that the reader closes,
    // so that whoever waits for it to close is not kept waiting.
    explicit SettingsReader(int inherited);
    SettingsReader(const SettingsReader &) = delete;
    SettingsReader &operator=(const SettingsReader &) = delete;
    ~SettingsReader();

    // The reader's answer, waited for until the deadline; the XDG defaults
    // without one. The reader, and whatever it started, is ended then.
    DesktopSoundSettings settings(Clock::time_point deadline);

private:
    void end();

    pid_t pid_ = -1;
    int answer_ = -1;
};

} // namespace beepcheck::platform
