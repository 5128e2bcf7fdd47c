// SPDX-License-Identifier: MIT

#include "canberra_library.h"

#include "loaded_library.h"

#include <canberra.h>

namespace beepcheck::platform {

// Plain data, so that the static needs no guard from libstdc++.
const Canberra *canberra()
{
    static Canberra loaded;
    void *library = load_library("libcanberra.so.0");
    const bool found = library != nullptr &&
                       find(library, "ca_context_create", loaded.context_create) &&
                       find(library, "ca_context_destroy", loaded.context_destroy) &&
                       find(library, "ca_context_change_props", loaded.context_change_props) &&
                       find(library, "ca_context_set_driver", loaded.context_set_driver) &&
                       find(library, "ca_context_open", loaded.context_open) &&
                       find(library, "ca_context_cache_full", loaded.context_cache_full) &&
                       find(library, "ca_context_play_full", loaded.context_play_full) &&
                       find(library, "ca_proplist_create", loaded.proplist_create) &&
                       find(library, "ca_proplist_sets", loaded.proplist_sets) &&
                       find(library, "ca_proplist_destroy", loaded.proplist_destroy) &&
                       find(library, "ca_lookup_sound", loaded.lookup_sound) &&
                       find(library, "ca_sound_file_close", loaded.sound_file_close) &&
                       find(library, "ca_theme_data_free", loaded.theme_data_free);
    return found ? &loaded : nullptr;
}

ca_proplist *event_properties(const Canberra &canberra, const char *event,
                              const char *cache_control)
{
    ca_proplist *properties = nullptr;
    if (canberra.proplist_create(&properties) != CA_SUCCESS) {
        return nullptr;
    }
    if (canberra.proplist_sets(properties, CA_PROP_EVENT_ID, event) != CA_SUCCESS ||
        canberra.proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event") != CA_SUCCESS ||
        canberra.proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, cache_control) !=
            CA_SUCCESS) {
        canberra.proplist_destroy(properties);
        return nullptr;
    }
    return properties;
}

} // namespace beepcheck::platform
