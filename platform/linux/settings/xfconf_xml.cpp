// SPDX-License-Identifier: MIT
//
// Xfce's channel "xsettings" from its XML files, where no xfconfd runs
// (xfconfd.cpp asks it where one does), read as xfconfd 4.18 reads them, as
// measured against it. LINUX.md ("The user's sound theme") states the rules
// in full; the comments here say where xfconfd's parser gives them.

#include "settings_readers.h"

#include <gio/gio.h>
#include <glib.h>
#include <grp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::platform {
namespace {

constexpr const char *channel_file = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";

// Whether xfconfd reads `value` as a value of `type`, one of its scalar
// types: a number whole, in its type's range, in C's notation (blanks
// before it, none after); a bool, "true" or "false".
bool reads_as(const char *type, const char *value)
{
    if (std::strcmp(type, "string") == 0) {
        return true;
    }
    if (std::strcmp(type, "bool") == 0) {
        return std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0;
    }
    char *end = nullptr;
    bool in_range = true;
    if (std::strcmp(type, "double") == 0 || std::strcmp(type, "float") == 0) {
        const double number = g_ascii_strtod(value, &end);
        in_range = std::strcmp(type, "double") == 0 || std::isnan(number) ||
                   std::fabs(number) <= std::numeric_limits<float>::max();
    } else if (std::strcmp(type, "uchar") == 0 || std::strcmp(type, "uint16") == 0 ||
               std::strcmp(type, "uint") == 0 || std::strcmp(type, "uint64") == 0) {
        const guint64 number = g_ascii_strtoull(value, &end, 0);
        const guint64 largest = std::strcmp(type, "uchar") == 0    ? G_MAXUINT8
                                : std::strcmp(type, "uint16") == 0 ? G_MAXUINT16
                                : std::strcmp(type, "uint") == 0   ? G_MAXUINT
                                                                   : G_MAXUINT64;
        in_range = number <= largest;
    } else {
        const gint64 number = g_ascii_strtoll(value, &end, 0);
        const auto [least, largest] =
            std::strcmp(type, "char") == 0    ? std::pair<gint64, gint64>{G_MININT8, G_MAXINT8}
            : std::strcmp(type, "int16") == 0 ? std::pair<gint64, gint64>{G_MININT16, G_MAXINT16}
            : std::strcmp(type, "int") == 0   ? std::pair<gint64, gint64>{G_MININT, G_MAXINT}
                                              : std::pair<gint64, gint64>{G_MININT64, G_MAXINT64};
        in_range = least <= number && number <= largest;
    }
    return end != value && *end == '\0' && in_range;
}

// The types xfconfd knows: those of a value, and "array" and "empty".
bool is_value_type(const char *type)
{
    for (const char *known : {"string", "bool", "int", "uint", "uchar", "char", "int16", "uint16",
                              "int64", "uint64", "double", "float"}) {
        if (std::strcmp(type, known) == 0) {
            return true;
        }
    }
    return false;
}

bool is_property_type(const char *type)
{
    return is_value_type(type) || std::strcmp(type, "array") == 0 ||
           std::strcmp(type, "empty") == 0;
}

// What the system's files, merged, or the user's file give one property: a
// value, or none. A value that is not a string names no theme, and one
// that is not a bool is no switch.
struct Held {
    bool has_value = false;
    GlibText theme;
    std::optional<bool> event_sounds;
};
struct Layer {
    Held theme;
    Held event_sounds;
};

// Whether a lock's list names the user.
bool names_user(const char *list)
{
    const char *user = g_get_user_name();
    const GlibStrings entries(g_strsplit(list, ";", -1));
    bool named = false;
    for (gchar **entry = entries.get(); *entry != nullptr && !named; ++entry) {
        if (**entry != '@') {
            named = std::strcmp(*entry, user) == 0;
            continue;
        }
        const group *listed = getgrnam(*entry + 1);
        for (char **member = listed != nullptr ? listed->gr_mem : nullptr;
             member != nullptr && *member != nullptr && !named; ++member) {
            named = std::strcmp(*member, user) == 0;
        }
    }
    return named;
}

// The reading of the channel's files, one after another.
struct ChannelReading {
    Layer systems;
    Layer users;
    std::set<std::string> locked;  // paths of the properties the user may not set
    bool users_locked_out = false; // of the whole channel
};

// One file's reading, as far as it goes.
struct ChannelFile {
    bool users = false;
    ChannelReading *reading = nullptr;
    GString *path = g_string_new(nullptr); // of the property being read
    // The open elements, as deep as GMarkup nests them.
    enum class Element { channel, property, array, value };
    std::vector<Element> open{};
    // A number or a bool without a value takes xfconfd down as it reads it.
    bool ends_xfconfd = false;

    ChannelFile() = default;
    ChannelFile(const ChannelFile &) = delete;
    ChannelFile &operator=(const ChannelFile &) = delete;
    ~ChannelFile() { g_string_free(path, TRUE); }

    // The property being read, where it is one of ours.
    Held *property()
    {
        Layer &layer = users ? reading->users : reading->systems;
        if (std::strcmp(path->str, xfconf_theme_property) == 0) {
            return &layer.theme;
        }
        return std::strcmp(path->str, xfconf_switch_property) == 0 ? &layer.event_sounds : nullptr;
    }
};

// The attribute's value, the last where it is given more than once, as
// xfconfd takes it.
const char *attribute(const gchar **names, const gchar **values, const char *wanted)
{
    const char *found = nullptr;
    for (; *names != nullptr; ++names, ++values) {
        if (std::strcmp(*names, wanted) == 0) {
            found = *values;
        }
    }
    return found;
}

// Whether xfconfd knows each of the element's attributes: it gives the file
// up, before it makes anything of the element, at one it does not.
bool knows_attributes(const gchar *element, const gchar **names)
{
    static constexpr const char *channel[] = {"name", "version", "locked", "unlocked", nullptr};
    static constexpr const char *property[] = {"name",   "type",     "value",
                                               "locked", "unlocked", nullptr};
    static constexpr const char *value[] = {"type", "value", nullptr};
    const char *const *known = value;
    if (std::strcmp(element, "channel") == 0) {
        known = channel;
    } else if (std::strcmp(element, "property") == 0) {
        known = property;
    }
    for (; *names != nullptr; ++names) {
        const char *const *found = known;
        while (*found != nullptr && std::strcmp(*found, *names) != 0) {
            ++found;
        }
        if (*found == nullptr) {
            return false;
        }
    }
    return true;
}

bool is_set(const char *text)
{
    return text != nullptr && *text != '\0';
}

// Whether an element's lock keeps the user out: "unlocked" lets in only
// those it names, and decides where it is given; "locked" keeps out those
// it names. None where the element has neither.
std::optional<bool> locks_user(const gchar **names, const gchar **values)
{
    if (const char *unlocked = attribute(names, values, "unlocked"); is_set(unlocked)) {
        return !names_user(unlocked);
    }
    if (const char *locked = attribute(names, values, "locked"); is_set(locked)) {
        return names_user(locked);
    }
    return std::nullopt;
}

// Whether the element carries a lock, which the user's own file may not.
bool has_lock(const gchar **names, const gchar **values)
{
    return is_set(attribute(names, values, "locked")) ||
           is_set(attribute(names, values, "unlocked"));
}

// Whether the element may stand where it does, as far as xfconfd tells
// before it makes a property of it. It gives the file up at the first that
// may not, and GMarkup stops there.
bool may_stand(const ChannelFile &file, const gchar *element, const gchar **names,
               const gchar **values)
{
    using Element = ChannelFile::Element;
    const Element *parent = file.open.empty() ? nullptr : &file.open.back();
    const char *type = attribute(names, values, "type");
    if (!knows_attributes(element, names)) {
        return false;
    }
    if (std::strcmp(element, "channel") == 0) {
        // Version 1 in any minor version; a lock of the whole channel is
        // the administrator's, not the user's.
        const char *version = attribute(names, values, "version");
        return parent == nullptr && is_set(attribute(names, values, "name")) &&
               version != nullptr && version[0] == '1' &&
               (version[1] == '\0' || version[1] == '.') &&
               !(file.users && has_lock(names, values));
    }
    if (std::strcmp(element, "property") == 0) {
        return parent != nullptr && *parent != Element::value &&
               is_set(attribute(names, values, "name")) && type != nullptr;
    }
    return std::strcmp(element, "value") == 0 && parent != nullptr && *parent == Element::array &&
           type != nullptr && is_value_type(type);
}

// A property's element, at the path already extended by its name: the
// value it gives its place in the file's layer, as far as xfconfd reads
// it, and whether xfconfd reads on.
bool property_reads(ChannelFile &file, const char *type, const char *value, const gchar **names,
                    const gchar **values)
{
    Held given;
    Held *held = file.property();
    if (held != nullptr) {
        *held = Held{};
    }
    if (file.users && has_lock(names, values)) {
        return false;
    }
    // The property's last lock decides.
    if (const std::optional<bool> locks = locks_user(names, values)) {
        if (*locks) {
            file.reading->locked.emplace(file.path->str);
        } else {
            file.reading->locked.erase(file.path->str);
        }
    }
    if (!is_property_type(type)) {
        return false;
    }
    if (is_value_type(type) && value == nullptr && std::strcmp(type, "string") != 0) {
        file.ends_xfconfd = true;
        return false;
    }
    given.has_value = std::strcmp(type, "empty") != 0;
    if (std::strcmp(type, "string") == 0) {
        // A string may go without its value, and is then empty.
        given.theme.reset(g_strdup(value != nullptr ? value : ""));
    } else if (std::strcmp(type, "bool") == 0) {
        given.event_sounds = std::strcmp(value, "true") == 0;
    }
    if (held != nullptr) {
        *held = std::move(given);
    }
    return value == nullptr || !is_value_type(type) || reads_as(type, value);
}

void element_starts(GMarkupParseContext * /*context*/, const gchar *element, const gchar **names,
                    const gchar **values, gpointer data, GError **error)
{
    using Element = ChannelFile::Element;
    auto *file = static_cast<ChannelFile *>(data);
    if (!may_stand(*file, element, names, values)) {
        g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, element);
        return;
    }
    const char *type = attribute(names, values, "type");
    const char *value = attribute(names, values, "value");
    if (std::strcmp(element, "channel") == 0) {
        file->open.push_back(Element::channel);
        if (!file->users && locks_user(names, values).value_or(false)) {
            // The channel is the administrator's from this file on: what
            // the less important files said is gone, and the user's file
            // is not read.
            *file->reading = ChannelReading{};
            file->reading->users_locked_out = true;
        }
        return;
    }
    if (std::strcmp(element, "value") == 0) {
        // One of an array's values: read as a property's would be, but
        // the array's own.
        file->open.push_back(Element::value);
        if (value == nullptr && std::strcmp(type, "string") != 0) {
            file->ends_xfconfd = true;
            g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, type);
        } else if (value != nullptr && !reads_as(type, value)) {
            g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, value);
        }
        return;
    }
    const char *name = attribute(names, values, "name");
    g_string_append_c(file->path, '/');
    g_string_append(file->path, name);
    if (file->users && file->reading->locked.count(file->path->str) != 0) {
        // Passed over whole, but for its children.
        file->open.push_back(Element::property);
        return;
    }
    file->open.push_back(std::strcmp(type, "array") == 0 ? Element::array : Element::property);
    if (!property_reads(*file, type, value, names, values)) {
        g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, name);
    }
}

void element_ends(GMarkupParseContext * /*context*/, const gchar * /*element*/, gpointer data,
                  GError ** /*error*/)
{
    auto *file = static_cast<ChannelFile *>(data);
    if (file->open.back() != ChannelFile::Element::channel &&
        file->open.back() != ChannelFile::Element::value) {
        // xfconfd takes the path's last part off, not the name it put on:
        // after a name with a slash in it, the properties that follow are
        // read a level deeper.
        const char *last = std::strrchr(file->path->str, '/');
        g_string_truncate(file->path, last != nullptr ? last - file->path->str : 0);
    }
    file->open.pop_back();
}

// Reads one file into the reading; false where the file would take
// xfconfd down.
bool merge(const char *path, bool users, ChannelReading &reading)
{
    gchar *text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path, &text, &size, nullptr)) {
        return true;
    }
    const GlibText contents(text);
    ChannelFile file;
    file.users = users;
    file.reading = &reading;
    const GMarkupParser parser{element_starts, element_ends, nullptr, nullptr, nullptr};
    GMarkupParseContext *context =
        g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &file, nullptr);
    if (g_markup_parse_context_parse(context, contents.get(), static_cast<gssize>(size), nullptr)) {
        g_markup_parse_context_end_parse(context, nullptr);
    }
    g_markup_parse_context_free(context);
    return !file.ends_xfconfd;
}

// The user's value where the user's file gives one, else the system's.
Held &over(Held &users, Held &systems)
{
    return users.has_value ? users : systems;
}

// A folder as xfconfd's library lists it, its trailing slashes cut.
std::string without_trailing_slashes(const char *folder)
{
    std::string tidy = folder;
    while (tidy.size() > 1 && tidy.back() == '/') {
        tidy.pop_back();
    }
    return tidy;
}

// The channel's copies, from the most important to the least, as xfconfd's
// library lists the configuration folders: the user's (XDG_CONFIG_HOME,
// none where it is empty), then each absolute folder of XDG_CONFIG_DIRS
// once, and /etc/xdg, the user's not among them.
std::vector<std::string> channel_copies()
{
    std::vector<std::string> folders;
    const char *users = g_getenv("XDG_CONFIG_HOME");
    folders.push_back(users == nullptr ? std::string(g_get_home_dir()) + "/.config"
                                       : without_trailing_slashes(users));
    const char *system = g_getenv("XDG_CONFIG_DIRS");
    std::string listed = system != nullptr && system[0] != '\0' ? system : "/etc/xdg";
    listed += ":/etc/xdg";
    const GlibStrings entries(g_strsplit(listed.c_str(), ":", 0));
    for (gchar **entry = entries.get(); *entry != nullptr; ++entry) {
        std::string folder = without_trailing_slashes(*entry);
        if (g_path_is_absolute(folder.c_str()) &&
            std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    std::vector<std::string> copies;
    copies.reserve(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        // An empty XDG_CONFIG_HOME names no folder of the user's.
        copies.push_back(i == 0 && folders[0].empty() ? std::string()
                                                      : folders[i] + "/" + channel_file);
    }
    return copies;
}

Choice from_xml_files()
{
    const std::vector<std::string> copies = channel_copies();
    ChannelReading reading;
    for (size_t i = copies.size(); i-- > 0;) {
        if (i == 0 && reading.users_locked_out) {
            break;
        }
        if (!copies[i].empty() && !merge(copies[i].c_str(), i == 0, reading)) {
            // xfconfd would end at this file, and give no one anything.
            return {};
        }
    }
    Choice choice;
    choice.theme = std::move(over(reading.users.theme, reading.systems.theme).theme);
    choice.event_sounds =
        over(reading.users.event_sounds, reading.systems.event_sounds).event_sounds;
    return choice;
}

} // namespace

Choice from_xfconf()
{
    std::optional<Choice> running = from_xfconfd();
    return running ? std::move(*running) : from_xml_files();
}

} // namespace beepcheck::platform
