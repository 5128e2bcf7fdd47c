// SPDX-License-Identifier: MIT
//
// The XSETTINGS of an X11 screen: its manager (a desktop's settings daemon,
// or xsettingsd under a bare window manager) owns the selection
// _XSETTINGS_S<screen> and keeps every setting in one property of its
// window, which every GTK program on the display reads. libxcb is loaded
// only here, in the process that reads the settings.

#include "loaded_library.h"
#include "settings_readers.h"

#include <glib.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

namespace beepcheck::platform {
namespace {

// The part of libxcb used here, with its own types.
// clang-format off
#define BEEPCHECK_XCB_ENTRY_POINTS(entry)                                                          \
    entry(connect, xcb_connect)                                                                    \
    entry(connection_has_error, xcb_connection_has_error)                                          \
    entry(disconnect, xcb_disconnect)                                                              \
    entry(intern_atom, xcb_intern_atom)                                                            \
    entry(intern_atom_reply, xcb_intern_atom_reply)                                                \
    entry(get_selection_owner, xcb_get_selection_owner)                                            \
    entry(get_selection_owner_reply, xcb_get_selection_owner_reply)                                \
    entry(get_property, xcb_get_property)                                                          \
    entry(get_property_reply, xcb_get_property_reply)                                              \
    entry(get_property_value, xcb_get_property_value)                                              \
    entry(get_property_value_length, xcb_get_property_value_length)
// clang-format on

struct Xcb {
    BEEPCHECK_XCB_ENTRY_POINTS(BEEPCHECK_ENTRY_POINT)
};

const Xcb *load_xcb()
{
    static Xcb table;
    void *library = load_library("libxcb.so.1");
    const bool found = library != nullptr BEEPCHECK_XCB_ENTRY_POINTS(BEEPCHECK_FIND_ENTRY_POINT);
    return found ? &table : nullptr;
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

enum class SettingType : std::uint8_t { integer = 0, string = 1, colour = 2 };

// The settings GTK 3 takes from XSETTINGS, by their names there, as GTK
// 3.24 lists them, in the order of strcmp. A name twice over makes GTK drop
// the whole property, if it is one of these; others GTK passes over, twice
// or not.
constexpr const char *gtk_settings[] = {
    "Fontconfig/Timestamp",
    "Gdk/UnscaledDPI",
    "Gdk/WindowScalingFactor",
    "Gtk/ButtonImages",
    "Gtk/ColorPalette",
    "Gtk/ColorScheme",
    "Gtk/CursorBlinkTimeout",
    "Gtk/CursorThemeName",
    "Gtk/CursorThemeSize",
    "Gtk/DecorationLayout",
    "Gtk/DialogsUseHeader",
    "Gtk/EnableAccels",
    "Gtk/EnableAnimations",
    "Gtk/EnablePrimaryPaste",
    "Gtk/FontName",
    "Gtk/IMModule",
    "Gtk/KeyThemeName",
    "Gtk/KeynavUseCaret",
    "Gtk/MenuImages",
    "Gtk/Modules",
    "Gtk/OverlayScrolling",
    "Gtk/PrimaryButtonWarpsSlider",
    "Gtk/RecentFilesEnabled",
    "Gtk/RecentFilesMaxAge",
    "Gtk/ScrolledWindowPlacement",
    "Gtk/SessionBusId",
    "Gtk/ShellShowsAppMenu",
    "Gtk/ShellShowsDesktop",
    "Gtk/ShellShowsMenubar",
    "Gtk/TitlebarDoubleClick",
    "Gtk/TitlebarMiddleClick",
    "Gtk/TitlebarRightClick",
    "Net/CursorBlink",
    "Net/CursorBlinkTime",
    "Net/DndDragThreshold",
    "Net/DoubleClickDistance",
    "Net/DoubleClickTime",
    "Net/EnableEventSounds",
    "Net/EnableInputFeedbackSounds",
    "Net/IconThemeName",
    "Net/SoundThemeName",
    "Net/ThemeName",
    "Xft/Antialias",
    "Xft/DPI",
    "Xft/HintStyle",
    "Xft/Hinting",
    "Xft/RGBA",
};
constexpr size_t gtk_setting_count = std::size(gtk_settings);

// strcmp, at compile time.
constexpr int compare(const char *one, const char *other)
{
    for (; *one != '\0' && *one == *other; ++one, ++other) {
    }
    return static_cast<unsigned char>(*one) - static_cast<unsigned char>(*other);
}

constexpr bool in_order(const char *const *names, size_t count)
{
    for (size_t i = 1; i < count; ++i) {
        if (compare(names[i - 1], names[i]) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(in_order(gtk_settings, gtk_setting_count), "gtk_setting() searches them in order");

// Which of GTK's settings the name is, gtk_setting_count for none. GTK
// takes a name to its first NUL byte.
size_t gtk_setting(const GlibText &name)
{
    const char *const *end = gtk_settings + gtk_setting_count;
    const char *const *found = std::lower_bound(
        gtk_settings, end, name.get(),
        [](const char *setting, const char *wanted) { return std::strcmp(setting, wanted) < 0; });
    return found != end && std::strcmp(*found, name.get()) == 0
               ? static_cast<size_t>(found - gtk_settings)
               : gtk_setting_count;
}

// The sound settings in the property, as a GTK 3 program on the display
// reads them; nothing from a property that is not well formed to its end,
// or that gives one of GTK's settings again after a value of a type GTK
// knows.
Choice parse_settings(const std::uint8_t *data, size_t size)
{
    Fields fields(data, size);
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    if (!fields.byte_order() || !fields.card32(serial) || !fields.card32(count)) {
        return {};
    }
    Choice choice;
    bool seen[gtk_setting_count] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t type = 0;
        std::uint16_t name_length = 0;
        const std::uint8_t *name_bytes = nullptr;
        if (!fields.card8(type) || !fields.skip(1) || !fields.card16(name_length) ||
            (name_bytes = fields.padded(name_length)) == nullptr || !fields.card32(serial)) {
            return {};
        }
        const GlibText name(g_strndup(reinterpret_cast<const char *>(name_bytes), name_length));
        const size_t setting = gtk_setting(name);
        // Given again after one GTK has taken, whatever its type.
        if (setting < gtk_setting_count && seen[setting]) {
            return {};
        }
        if (type == static_cast<std::uint8_t>(SettingType::integer)) {
            std::uint32_t value = 0;
            if (!fields.card32(value)) {
                return {};
            }
            if (std::strcmp(name.get(), "Net/EnableEventSounds") == 0) {
                choice.event_sounds = value != 0;
            } else if (std::strcmp(name.get(), "Net/SoundThemeName") == 0) {
                // GTK takes a number for a name as the number's text.
                choice.theme.reset(g_strdup_printf("%d", static_cast<std::int32_t>(value)));
            }
        } else if (type == static_cast<std::uint8_t>(SettingType::string)) {
            std::uint32_t length = 0;
            const std::uint8_t *value = nullptr;
            if (!fields.card32(length) || (value = fields.padded(length)) == nullptr) {
                return {};
            }
            if (std::strcmp(name.get(), "Net/SoundThemeName") == 0) {
                choice.theme.reset(g_strndup(reinterpret_cast<const char *>(value), length));
            }
        } else if (type == static_cast<std::uint8_t>(SettingType::colour)) {
            if (!fields.skip(8)) {
                return {};
            }
        } else {
            // GTK passes over a type it does not know, and reads none of its
            // value: the next setting starts where that value would.
            continue;
        }
        if (setting < gtk_setting_count) {
            seen[setting] = true;
        }
    }
    return choice;
}

// The atom's request, sent; its answer, once all requests are out.
xcb_intern_atom_cookie_t ask_atom(const Xcb &xcb, xcb_connection_t *connection, const char *name)
{
    return xcb.intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atom_answered(const Xcb &xcb, xcb_connection_t *connection,
                         xcb_intern_atom_cookie_t asked)
{
    xcb_intern_atom_reply_t *reply = xcb.intern_atom_reply(connection, asked, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The manager's settings, asked of the display's X server in three round
// trips after the connection's own: the two atoms together, the owner of
// the selection, and its property. A display far away costs each of them.
Choice ask_manager(const Xcb &xcb, xcb_connection_t *connection, int screen)
{
    const GlibText selection(g_strdup_printf("_XSETTINGS_S%d", screen));
    const xcb_intern_atom_cookie_t selection_asked = ask_atom(xcb, connection, selection.get());
    const xcb_intern_atom_cookie_t property_asked =
        ask_atom(xcb, connection, "_XSETTINGS_SETTINGS");
    const xcb_atom_t manager_selection = atom_answered(xcb, connection, selection_asked);
    const xcb_atom_t settings_property = atom_answered(xcb, connection, property_asked);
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
    // The value is as long as the reply says, and no longer than the reply
    // is: a display may say more than it sends.
    Choice choice;
    if (property != nullptr && property->format == 8) {
        const int length = xcb.get_property_value_length(property);
        const size_t sent = size_t{property->length} * 4;
        if (length >= 0 && static_cast<size_t>(length) <= sent) {
            choice =
                parse_settings(static_cast<const std::uint8_t *>(xcb.get_property_value(property)),
                               static_cast<size_t>(length));
        }
    }
    std::free(property);
    return choice;
}

} // namespace

std::optional<Choice> from_xsettings()
{
    const char *display = g_getenv("DISPLAY");
    const Xcb *xcb = display != nullptr && display[0] != '\0' ? load_xcb() : nullptr;
    if (xcb == nullptr) {
        return std::nullopt;
    }
    int screen = 0;
    xcb_connection_t *connection = xcb->connect(nullptr, &screen);
    std::optional<Choice> choice;
    if (xcb->connection_has_error(connection) == 0) {
        choice = ask_manager(*xcb, connection, screen);
    }
    xcb->disconnect(connection);
    return choice;
}

} // namespace beepcheck::platform
