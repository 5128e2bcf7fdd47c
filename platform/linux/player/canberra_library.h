// SPDX-License-Identifier: MIT
//
// libcanberra, loaded where the player needs it: to upload a sound the
// server has not cached, to tell whether a cached one is the chosen
// theme's, and to stream where no server can play it.
#pragma once

#include "loaded_library.h"

#include <canberra.h>

namespace beepcheck::platform {

// libcanberra's lookup of a theme's sound, which its drivers use: it exports
// it, but installs no header for it, so these declarations are ours, to the
// interface of libcanberra 0.30. They are never linked: the table below
// takes only their types.
extern "C" {
struct ca_sound_file;
struct ca_theme_data;
int ca_lookup_sound(ca_sound_file **file, char **path, ca_theme_data **themes, ca_proplist *context,
                    ca_proplist *sound);
void ca_sound_file_close(ca_sound_file *file);
void ca_theme_data_free(ca_theme_data *themes);
}

// The part of libcanberra used here, with libcanberra's own types.
// clang-format off
#define BEEPCHECK_CANBERRA_ENTRY_POINTS(entry)                                                     \
    entry(context_create, ca_context_create)                                                       \
    entry(context_destroy, ca_context_destroy)                                                     \
    entry(context_change_props, ca_context_change_props)                                           \
    entry(context_set_driver, ca_context_set_driver)                                               \
    entry(context_open, ca_context_open)                                                           \
    entry(context_cache_full, ca_context_cache_full)                                               \
    entry(context_play_full, ca_context_play_full)                                                 \
    entry(proplist_create, ca_proplist_create)                                                     \
    entry(proplist_sets, ca_proplist_sets)                                                         \
    entry(proplist_destroy, ca_proplist_destroy)                                                   \
    entry(lookup_sound, ca_lookup_sound)                                                           \
    entry(sound_file_close, ca_sound_file_close)                                                   \
    entry(theme_data_free, ca_theme_data_free)
// clang-format on

struct Canberra {
    BEEPCHECK_CANBERRA_ENTRY_POINTS(BEEPCHECK_ENTRY_POINT)
};

// Loads it, or finds it loaded already; null where it cannot be loaded.
const Canberra *canberra();

// The event's properties, as the desktop's event sounds carry them: the
// event id and the role, which the desktop's event-sound volume and mute go
// by, and how long the server may keep the sound in its cache. Null where
// they cannot be made.
ca_proplist *event_properties(const Canberra &canberra, const char *event,
                              const char *cache_control);

} // namespace beepcheck::platform
