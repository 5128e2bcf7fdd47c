// SPDX-License-Identifier: MIT
//
// The settings process's answer to the program: the user's choice of event
// sounds, sent over a pipe. Each place the desktops keep the choice answers
// on its own as soon as it has been read, so that one that never answers
// costs only itself: the choice is that of the first place, in the order
// they are asked, that made one, of those that have answered.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

namespace beepcheck::platform {

// The XDG default theme, which libcanberra falls back to.
constexpr char xdg_default_theme[] = "freedesktop";

// How many places the choice is read from.
constexpr int settings_sources = 4;

// The user's choice; the XDG defaults as made.
struct SoundSettings {
    SoundSettings() { std::memcpy(theme, xdg_default_theme, sizeof xdg_default_theme); }

    bool event_sounds = true; // false: the user turned them off
    char theme[NAME_MAX + 1]; // the XDG sound theme; a folder's name
};

// Whether the name could be a sound theme's, the name of a folder in the
// sound themes' folders: not empty, ".", ".." or longer than NAME_MAX, and
// no "/" in it.
bool is_theme_name(const char *name);

// What a place says of the event-sound switch.
enum class Switch : unsigned char { not_chosen, on, off };

// What one place says: either key may be missing.
struct PlaceChoice {
    const char *theme; // null: no choice
    Switch event_sounds;
};

// Writes the answer of the place numbered `source` (from 0, in the order
// asked) to `to`, in one write. A theme's name that could not be one, the
// empty name among them, is sent as the default theme's: it names no
// installed theme, and falls back as such a name does.
void write_source_answer(int to, int source, PlaceChoice choice);

// The answers as they come in. Each key is decided by the first place, in
// the order, that makes a choice for it.
class SettingsAnswers {
public:
    // Reads what has come on `answer`, without waiting; false once the
    // answer is over: every place has answered, or the writer has gone.
    bool read_from(int answer);
    // Ends the answer where there is none to read, or none is waited for
    // any more: the places that have not answered are passed over.
    void end() { over_ = true; }
    // Whether the choice is known: for each key, a place has made one and
    // every place before it has answered, or the answer is over. With event
    // sounds off, the theme does not matter.
    bool settled() const;
    // For each key, the choice of the first place, in the order, of those
    // that answered, that made one; the XDG default where none did.
    SoundSettings settings() const;

    // A place's answer: its number as a digit; the switch, '1' or '0' for
    // event sounds on or off and 'n' for no choice; the length of the
    // theme's name in a byte, 0 for no choice; and the name.
    static constexpr size_t header_size = 3;
    static constexpr size_t longest_frame = header_size + NAME_MAX;

private:
    struct Source {
        bool answered = false;
        Switch event_sounds = Switch::not_chosen;
        char theme[NAME_MAX + 1] = {};
    };

    static bool chooses_switch(const Source &source)
    {
        return source.event_sounds != Switch::not_chosen;
    }
    static bool chooses_theme(const Source &source) { return source.theme[0] != '\0'; }
    // Whether a key, one that `chooses` tells a choice of, is decided: by
    // the first source that chose it, or by none; false while a source
    // before it has not answered.
    bool decided(bool (*chooses)(const Source &), const Source *&by) const;

    Source sources_[settings_sources];
    char pending_[longest_frame] = {}; // the start of a frame not read whole
    size_t pending_size_ = 0;
    bool over_ = false;
};

} // namespace beepcheck::platform
