// SPDX-License-Identifier: MIT
//
// The program's decision of the user's choice from the places' answers as
// they come in: each key is decided by the first place, in the order they
// are asked, that makes a choice for it, of those that have answered
// (LINUX.md, "The user's sound theme").
#pragma once

#include "settings_answer.h"
#include "sound_settings.h"

#include <cstddef>

namespace beepcheck::platform {

class SettingsDecision {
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

private:
    struct Place {
        bool answered = false;
        PlaceAnswer answer;
    };

    static bool chooses_switch(const Place &place)
    {
        return place.answer.event_sounds != Switch::not_chosen;
    }
    static bool chooses_theme(const Place &place) { return place.answer.theme[0] != '\0'; }
    // Whether a key, one that `chooses` tells a choice of, is decided: by
    // the first place that chose it, or by none; false while a place
    // before it has not answered.
    bool decided(bool (*chooses)(const Place &), const Place *&by) const;

    Place places_[place_count];
    char pending_[longest_answer] = {}; // the start of a frame not read whole
    size_t pending_size_ = 0;
    bool over_ = false;
};

} // namespace beepcheck::platform
