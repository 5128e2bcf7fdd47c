// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// Plays the first of the theme's events that can be played, given as a list
// that ends in nullptr; whether one was accepted within the call's bounds.
// The sound libraries run in child processes, never in the caller's.
bool play_theme_sound(const char *const *events);

} // namespace beepcheck::platform
