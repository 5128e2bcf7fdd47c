// SPDX-License-Identifier: MIT
//
// Plasma's kdeglobals, read line by line as KDE's configuration reader reads
// it. GLib's key-file reader rejects the whole of a file that Plasma itself
// writes: group headers with markers after the name ("[Sounds][$i]"), keys
// with markers or a language after the name ("Key[$e]", "Key[de]"). Here a
// line that cannot be understood is that line's loss, never the file's.

#include "settings_sources.h"

#include <cstring>
#include <initializer_list>

namespace beepcheck::platform {
namespace {

// Blanks, tabs and the carriage returns of files written on Windows.
constexpr const char *blanks = " \t\r";

// The text with the blanks at both ends cut off, in place.
char *trimmed(char *text)
{
    text += std::strspn(text, blanks);
    size_t length = std::strlen(text);
    while (length > 0 && std::strchr(blanks, text[length - 1]) != nullptr) {
        text[--length] = '\0';
    }
    return text;
}

// The suffixes in brackets after a name: markers such as [$i] and [$e],
// which say how a value is kept, and a language such as [de], which makes
// the entry a translation. Whether all are markers; false for anything
// that is not a run of bracketed parts.
bool only_markers(const char *suffixes)
{
    while (*suffixes == '[') {
        const char *end = std::strchr(suffixes, ']');
        if (end == nullptr || suffixes[1] != '$') {
            return false;
        }
        suffixes = end + 1;
    }
    return *suffixes == '\0';
}

// Where a line leaves the reader: in the group sought, in another, or in a
// header that it could not read, whose keys belong to no group.
enum class Group { sought, other, unreadable };

Group group_of(char *header, const char *sought, Group current)
{
    // "[Name]", "[Name][$i]", or "[Parent][Child]" for a group inside
    // another; a header of markers alone ("[$i]") changes no group.
    GString *name = g_string_new(nullptr);
    bool named = false;
    bool readable = true;
    while (*header == '[' && readable) {
        char *end = std::strchr(header, ']');
        if (end == nullptr) {
            readable = false;
            break;
        }
        *end = '\0';
        if (header[1] != '$') {
            if (named) {
                g_string_append_c(name, '/');
            }
            g_string_append(name, header + 1);
            named = true;
        }
        header = end + 1;
        header += std::strspn(header, blanks);
    }
    readable = readable && *header == '\0';
    const bool is_sought = named && std::strcmp(name->str, sought) == 0;
    g_string_free(name, TRUE);
    if (!readable) {
        return Group::unreadable;
    }
    if (!named) {
        return current;
    }
    return is_sought ? Group::sought : Group::other;
}

// The values of the keys in the group; a later entry takes the place of an
// earlier one, as it does for KDE. Values are taken as they stand: "[$e]"
// asks KDE to expand variables and run commands in them, which a sound
// setting has no need of.
void read_group(char *text, const char *group, const char *const keys[], GlibText values[],
                size_t key_count)
{
    Group current = Group::other;
    for (char *line = text; line != nullptr;) {
        char *next = std::strchr(line, '\n');
        if (next != nullptr) {
            *next++ = '\0';
        }
        line = trimmed(line);
        if (line[0] == '[') {
            current = group_of(line, group, current);
        } else if (line[0] != '#' && current == Group::sought) {
            char *equals = std::strchr(line, '=');
            if (equals != nullptr) {
                *equals = '\0';
                char *key = trimmed(line);
                char *suffixes = std::strchr(key, '[');
                const bool plain = suffixes == nullptr || only_markers(suffixes);
                if (suffixes != nullptr) {
                    *suffixes = '\0';
                }
                for (size_t k = 0; plain && k < key_count; ++k) {
                    if (std::strcmp(trimmed(key), keys[k]) == 0) {
                        values[k].reset(g_strdup(trimmed(equals + 1)));
                    }
                }
            }
        }
        line = next;
    }
}

} // namespace

Choice from_kdeglobals()
{
    const char *const keys[] = {"Theme", "Enable"};
    GlibText values[2];
    // Each key from the first copy that has it, as KDE looks it up.
    each_configured("kdeglobals", [&](const char *path) {
        gchar *text = nullptr;
        if (!g_file_get_contents(path, &text, nullptr, nullptr)) {
            return false;
        }
        GlibText found[2];
        read_group(text, "Sounds", keys, found, 2);
        g_free(text);
        for (size_t k = 0; k < 2; ++k) {
            if (!values[k]) {
                values[k] = std::move(found[k]);
            }
        }
        return values[0] && values[1];
    });
    return chosen(std::move(values[0]), values[1]);
}

} // namespace beepcheck::platform
