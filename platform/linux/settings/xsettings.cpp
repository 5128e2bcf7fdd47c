// SPDX-License-Identifier: MIT
//
// The XSETTINGS of an X11 screen: its manager (a desktop's settings daemon,
// or xsettingsd under a bare window manager) owns the selection
// _XSETTINGS_S<screen> and keeps every setting in one property of its
// window, which every GTK program on the display reads. libxcb is loaded
// only here, in the process that reads the settings.

#include "loaded_library.h"
#include "settings_sources.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace beepcheck::platform {
namespace {

// The part of libxcb used here, with its own types.
struct Xcb {
    decltype(&xcb_connect) connect;
    decltype(&xcb_connection_has_error) connection_has_error;
    decltype(&xcb_disconnect) disconnect;
    decltype(&xcb_intern_atom) intern_atom;
    decltype(&xcb_intern_atom_reply) intern_atom_reply;
    decltype(&xcb_get_selection_owner) get_selection_owner;
    decltype(&xcb_get_selection_owner_reply) get_selection_owner_reply;
    decltype(&xcb_get_property) get_property;
    decltype(&xcb_get_property_reply) get_property_reply;
    decltype(&xcb_get_property_value) get_property_value;
    decltype(&xcb_get_property_value_length) get_property_value_length;
};

const Xcb *load_xcb()
{
    static Xcb xcb;
    void *library = load_library("libxcb.so.1");
    const bool found =
        library != nullptr && find(library, "xcb_connect", xcb.connect) &&
        find(library, "xcb_connection_has_error", xcb.connection_has_error) &&
        find(library, "xcb_disconnect", xcb.disconnect) &&
        find(library, "xcb_intern_atom", xcb.intern_atom) &&
        find(library, "xcb_intern_atom_reply", xcb.intern_atom_reply) &&
        find(library, "xcb_get_selection_owner", xcb.get_selection_owner) &&
        find(library, "xcb_get_selection_owner_reply", xcb.get_selection_owner_reply) &&
        find(library, "xcb_get_property", xcb.get_property) &&
        find(library, "xcb_get_property_reply", xcb.get_property_reply) &&
        find(library, "xcb_get_property_value", xcb.get_property_value) &&
        find(library, "xcb_get_property_value_length", xcb.get_property_value_length);
    return found ? &xcb : nullptr;
}

// Reads the property's fields in the byte order it declares, each only
// where the property is long enough to hold it.
class Fields {
public:
    Fields(const std::uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool byte_order()
    {
        std::uint8_t order = 0;
        if (!card8(order) || order > 1 || !skip(3)) {
            return false;
        }
        most_significant_first_ = order == 1;
        return true;
    }
    bool card8(std::uint8_t &value)
    {
        const std::uint8_t *at = take(1);
        if (at != nullptr) {
            value = at[0];
        }
        return at != nullptr;
    }
    bool card16(std::uint16_t &value)
    {
        const std::uint8_t *at = take(2);
        if (at != nullptr) {
            value = most_significant_first_ ? static_cast<std::uint16_t>(at[0] << 8 | at[1])
                                            : static_cast<std::uint16_t>(at[1] << 8 | at[0]);
        }
        return at != nullptr;
    }
    bool card32(std::uint32_t &value)
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        if (!card16(first) || !card16(second)) {
            return false;
        }
        value = most_significant_first_ ? std::uint32_t{first} << 16 | second
                                        : std::uint32_t{second} << 16 | first;
        return true;
    }
    // `length` bytes, and the padding that brings them to a multiple of 4.
    const std::uint8_t *padded(size_t length)
    {
        const std::uint8_t *at = take(length);
        return at != nullptr && skip((4 - length % 4) % 4) ? at : nullptr;
    }
    bool skip(size_t length) { return take(length) != nullptr; }

private:
    const std::uint8_t *take(size_t length)
    {
        if (length > size_ - at_) {
            return nullptr;
        }
        const std::uint8_t *taken = data_ + at_;
        at_ += length;
        return taken;
    }

    const std::uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    bool most_significant_first_ = false;
};

enum SettingType : std::uint8_t { integer = 0, string = 1, colour = 2 };

bool named_as(const std::uint8_t *name, std::uint16_t length, const char *wanted)
{
    return length == std::strlen(wanted) && std::memcmp(name, wanted, length) == 0;
}

// The sound settings in the property; nothing from a property that is not
// well formed to its end.
Choice parse_settings(const std::uint8_t *data, size_t size)
{
    Fields fields(data, size);
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    if (!fields.byte_order() || !fields.card32(serial) || !fields.card32(count)) {
        return {};
    }
    Choice choice;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t type = 0;
        std::uint16_t name_length = 0;
        const std::uint8_t *name = nullptr;
        if (!fields.card8(type) || !fields.skip(1) || !fields.card16(name_length) ||
            (name = fields.padded(name_length)) == nullptr || !fields.card32(serial)) {
            return {};
        }
        if (type == integer) {
            std::uint32_t value = 0;
            if (!fields.card32(value)) {
                return {};
            }
            if (named_as(name, name_length, "Net/EnableEventSounds")) {
                choice.event_sounds = value != 0;
            }
        } else if (type == string) {
            std::uint32_t length = 0;
            const std::uint8_t *value = nullptr;
            if (!fields.card32(length) || (value = fields.padded(length)) == nullptr) {
                return {};
            }
            if (named_as(name, name_length, "Net/SoundThemeName")) {
                choice.theme =
                    named(GlibText(g_strndup(reinterpret_cast<const char *>(value), length)));
            }
        } else if (type != colour || !fields.skip(8)) {
            return {};
        }
    }
    return choice;
}

xcb_atom_t atom_named(const Xcb &xcb, xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb.intern_atom_reply(
        connection,
        xcb.intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The manager's settings, asked of the display's X server.
Choice ask_manager(const Xcb &xcb, xcb_connection_t *connection, int screen)
{
    const GlibText selection(g_strdup_printf("_XSETTINGS_S%d", screen));
    const xcb_atom_t manager_selection = atom_named(xcb, connection, selection.get());
    const xcb_atom_t settings_property = atom_named(xcb, connection, "_XSETTINGS_SETTINGS");
    if (manager_selection == XCB_ATOM_NONE || settings_property == XCB_ATOM_NONE) {
        return {};
    }
    xcb_get_selection_owner_reply_t *owner = xcb.get_selection_owner_reply(
        connection, xcb.get_selection_owner(connection, manager_selection), nullptr);
    const xcb_window_t manager = owner != nullptr ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(owner);
    if (manager == XCB_WINDOW_NONE) {
        return {};
    }
    // The whole property, however long, counted in 32-bit units.
    xcb_get_property_reply_t *property =
        xcb.get_property_reply(connection,
                               xcb.get_property(connection, 0, manager, settings_property,
                                                settings_property, 0, UINT32_MAX / 4),
                               nullptr);
    Choice choice;
    if (property != nullptr && property->format == 8) {
        const int length = xcb.get_property_value_length(property);
        choice = parse_settings(static_cast<const std::uint8_t *>(xcb.get_property_value(property)),
                                length > 0 ? static_cast<size_t>(length) : 0);
    }
    std::free(property);
    return choice;
}

} // namespace

Choice from_xsettings()
{
    const char *display = g_getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return {};
    }
    const Xcb *xcb = load_xcb();
    if (xcb == nullptr) {
        return {};
    }
    int screen = 0;
    xcb_connection_t *connection = xcb->connect(nullptr, &screen);
    Choice choice;
    if (xcb->connection_has_error(connection) == 0) {
        choice = ask_manager(*xcb, connection, screen);
    }
    xcb->disconnect(connection);
    return choice;
}

} // namespace beepcheck::platform
