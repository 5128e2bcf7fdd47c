// SPDX-License-Identifier: MIT
//
// MessageBeep for Linux: what the desktop does for an event sound, in the
// order Windows documents for its own MessageBeep. The alert's sound from the
// user's sound theme, else the theme's default sound, else the terminal's
// bell. Like Windows, it queues the sound and returns.

#include <windows.h>

#include "call.h"
#include "terminal_bell.h"

#include <signal.h>

namespace {

// The theme's events to try for a message-box type, best first; a type
// without a sound of its own gets the default sound, as on Windows.
const char *const *theme_events_for(UINT type)
{
    static const char *const warning[] = {"dialog-warning", "bell", nullptr};
    static const char *const other[] = {"bell", nullptr};
    return type == MB_ICONWARNING ? warning : other;
}

// Windows starts a console program so that a write to a pipe whose reader
// has gone, or past the file-size limit, fails with an error the program may
// ignore. Linux would end the program with SIGPIPE or SIGXFSZ instead; with
// the signals ignored, such a write fails as it does on Windows.
[[gnu::constructor]] void start_as_windows_does()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace

extern "C" BOOL MessageBeep(UINT type)
{
    using namespace beepcheck::platform;
    return play_theme_sound(theme_events_for(type)) || ring_terminal_bell() ? 1 : 0;
}
