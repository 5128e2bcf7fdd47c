// SPDX-License-Identifier: MIT
//
// xfconfd's own answer, where it runs on the session bus: asked over its
// D-Bus interface, never started, as xfconf-query asks it.

#include "gio_library.h"
#include "settings_readers.h"

#include <gio/gio.h>
#include <glib.h>

#include <optional>

namespace beepcheck::platform {
namespace {

// The session bus, as GIO finds it, but without starting one as GIO
// would: DBUS_SESSION_BUS_ADDRESS, else the user's bus in the runtime
// folder.
GlibText session_bus_address()
{
    if (const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        return GlibText(g_strdup(address));
    }
    const char *runtime = g_getenv("XDG_RUNTIME_DIR");
    const GlibText bus(runtime != nullptr ? g_build_filename(runtime, "bus", nullptr) : nullptr);
    if (!bus || !g_file_test(bus.get(), G_FILE_TEST_EXISTS)) {
        return {};
    }
    return GlibText(g_strdup_printf("unix:path=%s", bus.get()));
}

} // namespace

std::optional<Choice> from_xfconfd()
{
    const GlibText address = session_bus_address();
    const Gio *gio = address ? load_gio() : nullptr;
    if (gio == nullptr) {
        return std::nullopt;
    }
    GDBusConnection *bus = gio->dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) {
        return std::nullopt;
    }
    GVariant *owned = gio->dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.xfce.Xfconf"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean running = FALSE;
    if (owned != nullptr) {
        g_variant_get(owned, "(b)", &running);
        g_variant_unref(owned);
    }
    // A channel it does not have, or a reply that does not come whole, is
    // its answer too: nothing.
    GVariant *reply =
        running == FALSE
            ? nullptr
            : gio->dbus_connection_call_sync(
                  bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetAllProperties",
                  g_variant_new("(ss)", "xsettings", "/Net"), G_VARIANT_TYPE("(a{sv})"),
                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
    gio->object_unref(bus);
    if (running == FALSE) {
        return std::nullopt;
    }
    Choice choice;
    if (reply == nullptr) {
        return choice;
    }
    GVariant *properties = g_variant_get_child_value(reply, 0);
    GVariant *theme =
        g_variant_lookup_value(properties, xfconf_theme_property, G_VARIANT_TYPE_STRING);
    if (theme != nullptr) {
        choice.theme.reset(g_variant_dup_string(theme, nullptr));
        g_variant_unref(theme);
    }
    GVariant *on =
        g_variant_lookup_value(properties, xfconf_switch_property, G_VARIANT_TYPE_BOOLEAN);
    if (on != nullptr) {
        choice.event_sounds = g_variant_get_boolean(on) != FALSE;
        g_variant_unref(on);
    }
    g_variant_unref(properties);
    g_variant_unref(reply);
    return choice;
}

} // namespace beepcheck::platform
