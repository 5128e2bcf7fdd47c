// SPDX-License-Identifier: MIT

#include "gio_library.h"

#include "loaded_library.h"

namespace beepcheck::platform {

const Gio *load_gio()
{
    // Once, for whichever place asks first: the places are read on threads
    // of their own, and on a Wayland session two of them read GSettings.
    static const Gio *const loaded = []() -> const Gio * {
        static Gio gio;
        void *library = load_library("libgio-2.0.so.0");
        const bool found =
            library != nullptr &&
            find(library, "g_settings_schema_source_get_default", gio.schema_source_get_default) &&
            find(library, "g_settings_schema_source_lookup", gio.schema_source_lookup) &&
            find(library, "g_settings_schema_has_key", gio.schema_has_key) &&
            find(library, "g_settings_schema_unref", gio.schema_unref) &&
            find(library, "g_settings_new_full", gio.settings_new_full) &&
            find(library, "g_settings_get_value", gio.settings_get_value) &&
            find(library, "g_dbus_connection_new_for_address_sync",
                 gio.dbus_connection_new_for_address_sync) &&
            find(library, "g_dbus_connection_call_sync", gio.dbus_connection_call_sync) &&
            find(library, "g_object_unref", gio.object_unref);
        return found ? &gio : nullptr;
    }();
    return loaded;
}

} // namespace beepcheck::platform
