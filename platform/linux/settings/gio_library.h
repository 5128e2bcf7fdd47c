// SPDX-License-Identifier: MIT
//
// The part of GIO the settings use: GSettings, for the desktops that keep
// their choice there, and D-Bus, to ask a running xfconfd. GIO is loaded
// only where a place needs it, with GIO's own types.
#pragma once

#include "loaded_library.h"

#include <gio/gio.h>

namespace beepcheck::platform {

// clang-format off
#define BEEPCHECK_GIO_ENTRY_POINTS(entry)                                                          \
    entry(schema_source_get_default, g_settings_schema_source_get_default)                         \
    entry(schema_source_lookup, g_settings_schema_source_lookup)                                   \
    entry(schema_has_key, g_settings_schema_has_key)                                               \
    entry(schema_unref, g_settings_schema_unref)                                                   \
    entry(settings_new_full, g_settings_new_full)                                                  \
    entry(settings_get_value, g_settings_get_value)                                                \
    entry(dbus_connection_new_for_address_sync, g_dbus_connection_new_for_address_sync)            \
    entry(dbus_connection_call_sync, g_dbus_connection_call_sync)                                  \
    entry(object_unref, g_object_unref)
// clang-format on

struct Gio {
    BEEPCHECK_GIO_ENTRY_POINTS(BEEPCHECK_ENTRY_POINT)
};

// Null where GIO cannot be loaded, which leaves out what needs it.
const Gio *load_gio();

} // namespace beepcheck::platform
