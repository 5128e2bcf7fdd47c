// SPDX-License-Identifier: MIT
//
// Xfce's channel "xsettings", properties /Net/SoundThemeName and
// /Net/EnableEventSounds. Where xfconfd runs on the session bus, it is
// asked, never started: it is the channel's reader, and writes its files
// seconds after a change. Elsewhere its XML files are read as xfconfd 4.18
// reads them: merged from the least important folder to the user's, each
// value read taking the place of the one before, /etc/xdg among the
// folders whether or not XDG_CONFIG_DIRS names it. A file counts as far as
// xfconfd reads it: up to where it is cut short, or where xfconfd gives it
// up (a bool that is not "true" or "false", which it reads as false first;
// a property of a type it does not know; a lock in the user's file).

#include "gio_library.h"
#include "settings_readers.h"

#include <cstring>

namespace beepcheck::platform {
namespace {

constexpr const char *channel_file = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
constexpr const char *theme_property = "/Net/SoundThemeName";
constexpr const char *switch_property = "/Net/EnableEventSounds";

// The types xfconfd knows.
bool is_xfconf_type(const char *type)
{
    for (const char *known : {"empty", "string", "bool", "int", "uint", "uchar", "char", "int16",
                              "uint16", "int64", "uint64", "double", "float", "array"}) {
        if (std::strcmp(type, known) == 0) {
            return true;
        }
    }
    return false;
}

// One file's reading, as far as it goes.
struct ChannelFile {
    bool users = false;
    GString *path = g_string_new(nullptr); // of the property being read
    // Each open element's path length before it, and whether it may hold
    // properties; as deep as GMarkup nests them.
    struct Open {
        gsize path_length;
        bool holds_properties;
    };
    std::vector<Open> open{};
    Choice *choice = nullptr;

    ChannelFile() = default;
    ChannelFile(const ChannelFile &) = delete;
    ChannelFile &operator=(const ChannelFile &) = delete;
    ~ChannelFile() { g_string_free(path, TRUE); }
};

const char *attribute(const gchar **names, const gchar **values, const char *wanted)
{
    for (; *names != nullptr; ++names, ++values) {
        if (std::strcmp(*names, wanted) == 0) {
            return *values;
        }
    }
    return nullptr;
}

void element_starts(GMarkupParseContext * /*context*/, const gchar *element, const gchar **names,
                    const gchar **values, gpointer data, GError **error)
{
    auto *file = static_cast<ChannelFile *>(data);
    const bool holds = file->open.empty() || file->open.back().holds_properties;
    file->open.push_back({file->path->len, false});
    if (std::strcmp(element, "channel") == 0) {
        if (attribute(names, values, "version") == nullptr) {
            g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "version");
            return;
        }
        file->open.back().holds_properties = true;
        return;
    }
    const char *name = attribute(names, values, "name");
    const char *type = attribute(names, values, "type");
    if (std::strcmp(element, "property") != 0 || !holds || name == nullptr || type == nullptr) {
        return;
    }
    if (!is_xfconf_type(type) || (file->users && attribute(names, values, "locked") != nullptr)) {
        g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, type);
        return;
    }
    g_string_append_printf(file->path, "/%s", name);
    file->open.back().holds_properties = std::strcmp(type, "empty") == 0;
    const char *value = attribute(names, values, "value");
    if (value == nullptr) {
        return;
    }
    if (std::strcmp(file->path->str, theme_property) == 0 && std::strcmp(type, "string") == 0) {
        file->choice->theme.reset(g_strdup(value));
    } else if (std::strcmp(file->path->str, switch_property) == 0 &&
               std::strcmp(type, "bool") == 0) {
        file->choice->event_sounds = std::strcmp(value, "true") == 0;
        if (std::strcmp(value, "true") != 0 && std::strcmp(value, "false") != 0) {
            g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, value);
        }
    }
}

void element_ends(GMarkupParseContext * /*context*/, const gchar * /*element*/, gpointer data,
                  GError ** /*error*/)
{
    auto *file = static_cast<ChannelFile *>(data);
    g_string_truncate(file->path, file->open.back().path_length);
    file->open.pop_back();
}

// Merges one file's values over those read so far.
void merge(const char *path, bool users, Choice &choice)
{
    gchar *text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path, &text, &size, nullptr)) {
        return;
    }
    ChannelFile file;
    file.users = users;
    file.choice = &choice;
    const GMarkupParser parser{element_starts, element_ends, nullptr, nullptr, nullptr};
    GMarkupParseContext *context =
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &file, nullptr);
    if (g_markup_parse_context_parse(context, text, static_cast<gssize>(size), nullptr)) {
        g_markup_parse_context_end_parse(context, nullptr);
    }
    g_markup_parse_context_free(context);
    g_free(text);
}

Choice from_xml_files()
{
    std::vector<GlibText> copies = configured_copies(channel_file);
    const GlibText etc_xdg(g_build_filename("/etc/xdg", channel_file, nullptr));
    bool etc_xdg_listed = false;
    for (const GlibText &copy : copies) {
        etc_xdg_listed = etc_xdg_listed || std::strcmp(copy.get(), etc_xdg.get()) == 0;
    }
    if (!etc_xdg_listed) {
        copies.emplace_back(g_strdup(etc_xdg.get()));
    }
    Choice choice;
    for (size_t i = copies.size(); i-- > 0;) {
        merge(copies[i].get(), i == 0, choice);
    }
    return choice;
}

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

// xfconfd's own answer, if it runs: the channel's properties under /Net.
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
    GVariant *theme = g_variant_lookup_value(properties, theme_property, G_VARIANT_TYPE_STRING);
    if (theme != nullptr) {
        choice.theme.reset(g_variant_dup_string(theme, nullptr));
        g_variant_unref(theme);
    }
    GVariant *on = g_variant_lookup_value(properties, switch_property, G_VARIANT_TYPE_BOOLEAN);
    if (on != nullptr) {
        choice.event_sounds = g_variant_get_boolean(on) != FALSE;
        g_variant_unref(on);
    }
    g_variant_unref(properties);
    g_variant_unref(reply);
    return choice;
}

} // namespace

Choice from_xfconf()
{
    std::optional<Choice> running = from_xfconfd();
    return running ? std::move(*running) : from_xml_files();
}

} // namespace beepcheck::platform
