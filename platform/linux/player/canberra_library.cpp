// SPDX-License-Identifier: MIT

#include "canberra_library.h"

#include "loaded_library.h"

#include <canberra.h>

namespace beepcheck::platform {

// Plain data, so that the static needs no guard from libstdc++.
const Canberra *canberra()
{
    static Canberra table;
    void *library = load_library("libcanberra.so.0");
    // The list expands straight into this expression, one lookup for each entry point, so a
    // function added to the list is looked up here with no other change.
    const bool found =
        library != nullptr BEEPCHECK_CANBERRA_ENTRY_POINTS(BEEPCHECK_FIND_ENTRY_POINT);
    return found ? &table : nullptr;
}

ca_proplist *event_properties(const Canberra &canberra, const char *event,
                              const char *cache_control)
{
    ca_proplist *properties = nullptr;
    if (canberra.proplist_create(&properties) != CA_SUCCESS) {
        return nullptr;
    }
    // A partly filled list is destroyed here, so the caller gets a complete one or null, and has
    // to destroy the complete one itself.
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
