// SPDX-License-Identifier: MIT
//
// The settings module's answer to the program, sent over a pipe: each place
// the desktops keep the choice in answers on its own, in a frame of its
// own, as soon as it has been read (LINUX.md, "The user's sound theme").
#pragma once

#include <climits>
#include <cstddef>

namespace beepcheck::platform {

// How many places the choice is read from, numbered from 0 in the order
// they are asked (settings/places.cpp).
constexpr int place_count = 4;

// What a place says of the event-sound switch.
enum class Switch : unsigned char { not_chosen, on, off };

// What one place says: either key may be missing.
struct PlaceChoice {
    const char *theme; // null: no choice
    Switch event_sounds;
};

// A place's frame: its number as a digit; the switch, '1' or '0' for event
// sounds on or off and 'n' for no choice; the length of the theme's name
// in a byte, 0 for no choice; and the name.
constexpr size_t answer_header_size = 3;
constexpr size_t longest_answer = answer_header_size + NAME_MAX;

// Writes the place's answer to `to`, in one write. A theme's name that
// could not be one, the empty name among them, is sent as the default
// theme's: it names no installed theme, and falls back as such a name does.
void write_place_answer(int to, int place, PlaceChoice choice);

// A place's answer as the program reads it; the theme empty for no choice.
struct PlaceAnswer {
    int place = 0;
    Switch event_sounds = Switch::not_chosen;
    char theme[NAME_MAX + 1] = {};
};

// Reads the frame at the start of the bytes: its length, once it has come
// whole; 0 while it has not; none (-1) where the bytes are no answer of
// the settings module's.
long read_place_answer(const char *bytes, size_t size, PlaceAnswer &answer);

} // namespace beepcheck::platform
