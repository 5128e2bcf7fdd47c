// SPDX-License-Identifier: MIT
//
// libcanberra, loaded where the player needs it: to upload a sound the
// server has not cached, to tell whether a cached one is the chosen
// theme's, and to stream where no server can play it.
#pragma once

#include <canberra.h>

namespace beepcheck::platform {

// libcanberra's lookup of a theme's sound, which its drivers use: it exports
// it, but installs no header for it, so these declarations are ours, to the
// interface of libcanberra 0.30.
struct ca_sound_file;
struct ca_theme_data;
using LookupSound = int (*)(ca_sound_file **file, char **path, ca_theme_data **themes,
                            ca_proplist *context, ca_proplist *sound);
using CloseSoundFile = void (*)(ca_sound_file *file);
using FreeThemeData = void (*)(ca_theme_data *themes);

// The part of libcanberra used here, with libcanberra's own types but for
// the lookup's.
struct Canberra {
    decltype(&ca_context_create) context_create;
    decltype(&ca_context_destroy) context_destroy;
    decltype(&ca_context_change_props) context_change_props;
    decltype(&ca_context_set_driver) context_set_driver;
    decltype(&ca_context_open) context_open;
    decltype(&ca_context_cache_full) context_cache_full;
    decltype(&ca_context_play_full) context_play_full;
    decltype(&ca_proplist_create) proplist_create;
    decltype(&ca_proplist_sets) proplist_sets;
    decltype(&ca_proplist_destroy) proplist_destroy;
    LookupSound lookup_sound;
    CloseSoundFile sound_file_close;
    FreeThemeData theme_data_free;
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
