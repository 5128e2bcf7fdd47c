// SPDX-License-Identifier: MIT
//
// The part of GIO the settings use: GSettings, for the desktops that keep
// their choice there, and D-Bus, to ask a running xfconfd. GIO is loaded
// only where a place needs it, with GIO's own types.
#pragma once

#include <gio/gio.h>

namespace beepcheck::platform {

struct Gio {
    decltype(&g_settings_schema_source_get_default) schema_source_get_default;
    decltype(&g_settings_schema_source_lookup) schema_source_lookup;
    decltype(&g_settings_schema_has_key) schema_has_key;
    decltype(&g_settings_schema_unref) schema_unref;
    decltype(&g_settings_new_full) settings_new_full;
    decltype(&g_settings_get_value) settings_get_value;
    decltype(&g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
    decltype(&g_dbus_connection_call_sync) dbus_connection_call_sync;
    decltype(&g_object_unref) object_unref;
};

// Null where GIO cannot be loaded, which leaves out what needs it.
const Gio *load_gio();

} // namespace beepcheck::platform
