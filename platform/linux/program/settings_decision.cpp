// SPDX-License-Identifier: MIT

#include "settings_decision.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace beepcheck::platform {

bool SettingsDecision::read_from(int answer)
{
    // Room for every place's answer at once, after what is pending.
    char buffer[place_count * longest_answer];
    // The start of a frame left by the last call goes in front of the new bytes, so that a frame
    // split between two reads is parsed whole.
    std::memcpy(buffer, pending_, pending_size_);
    ssize_t count = 0;
    do {
        count = read(answer, buffer + pending_size_, sizeof buffer - pending_size_);
    } while (count < 0 && errno == EINTR);
    // Zero means every write end is closed; a read error ends the answer the same way. Places
    // already read keep their answers.
    if (count <= 0) {
        over_ = true;
        return false;
    }
    const size_t size = pending_size_ + static_cast<size_t>(count);
    size_t at = 0;
    for (;;) {
        PlaceAnswer read;
        const long length = read_place_answer(buffer + at, size - at, read);
        if (length < 0) {
            // Not an answer of the settings module: what it sent is over.
            over_ = true;
            return false;
        }
        if (length == 0) {
            break;
        }
        places_[read.place] = {true, read};
        at += static_cast<size_t>(length);
    }
    // What follows the last whole frame waits for the next call: of 50 bytes with one frame of 30,
    // the last 20 stay.
    pending_size_ = size - at;
    std::memcpy(pending_, buffer + at, pending_size_);
    bool all = true;
    for (const Place &place : places_) {
        all = all && place.answered;
    }
    over_ = over_ || all;
    return !over_;
}

bool SettingsDecision::decided(bool (*chooses)(const Place &), const Place *&by) const
{
    by = nullptr;
    // If the first place answered without a choice, the second is silent and the third chose, this
    // stays undecided until the second answers or over_ is set.
    for (const Place &place : places_) {
        if (!place.answered) {
            if (!over_) {
                return false;
            }
        } else if (chooses(place)) {
            by = &place;
            return true;
        }
    }
    return true;
}

bool SettingsDecision::settled() const
{
    const Place *by = nullptr;
    if (!decided(chooses_switch, by)) {
        return false;
    }
    // Where no place chose the switch, by is null and the theme still has to be decided.
    return (by != nullptr && by->answer.event_sounds == Switch::off) || decided(chooses_theme, by);
}

SoundSettings SettingsDecision::settings() const
{
    SoundSettings settings;
    // Silent places are skipped even while over_ is false, so before settled() is true a later
    // answer may still change the result.
    for (const Place &place : places_) {
        if (place.answered && chooses_switch(place)) {
            settings.event_sounds = place.answer.event_sounds == Switch::on;
            break;
        }
    }
    for (const Place &place : places_) {
        if (place.answered && chooses_theme(place)) {
            std::memcpy(settings.theme, place.answer.theme, sizeof settings.theme);
            break;
        }
    }
    return settings;
}

} // namespace beepcheck::platform
