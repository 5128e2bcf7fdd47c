// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// Plays the first of the theme's events that can be played, given as a list
// of at least one that ends in nullptr, by the user's sound settings;
// whether one was accepted within the call's bounds, or event sounds are
// off, which accepts the request and plays nothing. The sound and settings
// libraries run in child processes, never in the caller's.
bool play_theme_sound(const char *const *events);

} // namespace beepcheck::platform
