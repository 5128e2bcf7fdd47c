// SPDX-License-Identifier: MIT
//
// Plasma's kdeglobals, group [Sounds], keys Theme and Enable, read as KDE's
// configuration library (KConfig) reads them, which is what Plasma plays
// by: that of KDE Frameworks 5 under Plasma 5 and of Frameworks 6 under
// Plasma 6. LINUX.md ("The user's sound theme") states the rules in full;
// the comments here say how KConfig's own map of entries gives them.

#include "messages_locale.h"
#include "settings_readers.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace beepcheck::platform {
namespace {

// The Frameworks the session's Plasma reads its settings with, as the
// session names its version in KDE_SESSION_VERSION; 6, today's, where it
// names none.
enum class Frameworks { five, six };

Frameworks sessions_frameworks()
{
    const char *version = g_getenv("KDE_SESSION_VERSION");
    return version != nullptr && std::strcmp(version, "5") == 0 ? Frameworks::five
                                                                : Frameworks::six;
}

// A run of bytes of the file, NUL bytes among them.
struct Bytes {
    const char *data = nullptr;
    size_t size = 0;

    Bytes part(size_t from, size_t count) const { return {data + from, count}; }
    // Where the byte is, from `from` on; `size` where it is not.
    size_t find(char byte, size_t from = 0) const
    {
        const void *found = from < size ? std::memchr(data + from, byte, size - from) : nullptr;
        return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - data)
                                : size;
    }
    // Where the byte is last, before `before`; `size` where it is not.
    size_t find_last(char byte, size_t before) const
    {
        for (size_t i = before; i-- > 0;) {
            if (data[i] == byte) {
                return i;
            }
        }
        return size;
    }
    std::string text() const { return {data, size}; }
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Bytes trimmed(Bytes text)
{
    while (text.size > 0 && is_blank(text.data[0])) {
        ++text.data;
        --text.size;
    }
    while (text.size > 0 && is_blank(text.data[text.size - 1])) {
        --text.size;
    }
    return text;
}

// A name or value with its escapes read: \s, \t, \n, \r, \\ and \xHH. KDE
// keeps the backslash of \; and \, (lists use them), keeps a backslash but
// drops the character of an escape it does not know, drops one that ends
// the text, and gives an "x" for \x without two hex digits, which it skips.
std::string unescaped(Bytes text)
{
    std::string out;
    for (size_t i = 0; i < text.size; ++i) {
        if (text.data[i] != '\\') {
            out += text.data[i];
            continue;
        }
        if (++i == text.size) {
            break;
        }
        switch (text.data[i]) {
        case 's':
            out += ' ';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case ';':
        case ',':
            out += '\\';
            out += text.data[i];
            break;
        case 'x': {
            const int high = i + 2 < text.size ? g_ascii_xdigit_value(text.data[i + 1]) : -1;
            const int low = i + 2 < text.size ? g_ascii_xdigit_value(text.data[i + 2]) : -1;
            out += high >= 0 && low >= 0 ? static_cast<char>(high << 4 | low) : 'x';
            i = i + 2 < text.size ? i + 2 : text.size;
            break;
        }
        default:
            out += '\\';
            break;
        }
    }
    return out;
}

// The locale KDE matches a translated entry, "Key[de_DE]" or "Key[de]", by:
// the first of the languages LANGUAGE lists, unless the messages' locale
// is C, as gettext takes it; else that locale. Without a codeset or a
// modifier, and C where none is set.
struct Language {
    std::string locale;   // de_DE
    std::string language; // de

    Language()
    {
        const char *messages = messages_locale();
        const char *languages = g_getenv("LANGUAGE");
        std::string chosen = messages;
        if (std::strcmp(messages, "C") != 0 && std::strcmp(messages, "POSIX") != 0 &&
            languages != nullptr && languages[0] != '\0' && languages[0] != ':') {
            chosen.assign(languages, std::strcspn(languages, ":"));
        }
        if (chosen == "POSIX") {
            chosen = "C";
        }
        locale = chosen.substr(0, chosen.find_first_of(".@"));
        language = locale.substr(0, locale.find('_'));
    }

    // Whether an entry translated to `translation` is read. One to no
    // language, "Key[]", is read in every language, and one for C stands
    // for en_US too.
    bool reads(const std::string &translation) const
    {
        return translation.empty() || translation == locale || translation == language ||
               (translation[0] == 'C' && locale == "en_US");
    }
};

// One entry of a key, as the files read so far leave it.
struct Entry {
    std::string value;
    bool deleted = false;
    bool locked = false;
    bool for_country = false; // a translation to a locale, not a language

    bool operator==(const Entry &other) const
    {
        return value == other.value && deleted == other.deleted && locked == other.locked &&
               for_country == other.for_country;
    }
};

// What a line asks of an entry.
struct Setting {
    bool deleted = false;
    bool locks = false;
    bool translated = false;
    bool for_country = false;
    bool system_default = false; // from a system's file, which gives defaults
};

// A key's entries as KConfig's map keeps them: plain and translated, and of
// each the value read and the system's default. A system's file sets both,
// and a deletion only the value read, so that a default the value read
// was deleted from, given again, changes nothing.
struct KeyEntries {
    std::optional<Entry> entries[2][2]; // [translated][system default]

    std::optional<Entry> &of(bool translated, bool system_default)
    {
        return entries[translated ? 1 : 0][system_default ? 1 : 0];
    }
    const std::optional<Entry> &of(bool translated, bool system_default) const
    {
        return entries[translated ? 1 : 0][system_default ? 1 : 0];
    }
};

class SoundsGroup {
public:
    explicit SoundsGroup(Frameworks frameworks) : frameworks_(frameworks) {}

    // Reads one file over those read before it, the user's own last; false
    // where the file locks the whole configuration, and no more files are
    // read.
    bool read(const std::string &file, bool users_file)
    {
        Bytes rest{file.data(), file.size()};
        bool file_locked = false;
        bool group_locked = false;
        bool in_sounds = false;
        // The user's file sets nothing in a group an earlier file locked.
        bool skipped = false;
        bool locked_here = false;
        while (rest.size > 0) {
            const size_t end = rest.find('\n');
            const Bytes line = trimmed(rest.part(0, end));
            rest = end < rest.size ? rest.part(end + 1, rest.size - end - 1) : Bytes{};
            if (line.size == 0 || line.data[0] == '#') {
                continue;
            }
            if (line.data[0] == '[') {
                read_header(line, file_locked, group_locked, in_sounds);
                skipped = in_sounds && group_locked_ && users_file;
                locked_here = locked_here || (in_sounds && group_locked);
            } else if (in_sounds && !skipped) {
                read_entry(line, group_locked, !users_file);
            }
        }
        // A group is locked for the files after this one.
        group_locked_ = group_locked_ || locked_here;
        return !file_locked;
    }

    Choice choice() const
    {
        Choice choice;
        if (const std::string *theme = value_of(0)) {
            // As the player takes it, to the first NUL byte.
            choice.theme.reset(g_strdup(theme->c_str()));
        }
        if (const std::string *on = value_of(1)) {
            // KDE reads any value that does not say no as yes.
            bool no = false;
            for (const char *negative : {"false", "no", "off", "0"}) {
                no = no || (on->size() == std::strlen(negative) &&
                            g_ascii_strncasecmp(on->data(), negative, on->size()) == 0);
            }
            choice.event_sounds = !no;
        }
        return choice;
    }

private:
    static constexpr const char *keys[] = {"Theme", "Enable"};

    // "[Name]", "[Parent][Child]" for a group in another, "[Name][$i]" for a
    // locked one; anything after a "]" that does not open another part is
    // passed over. A header that does not close leaves the group as it was,
    // but no longer locked by its own header.
    static void read_header(Bytes line, bool &file_locked, bool &group_locked, bool &in_sounds)
    {
        group_locked = file_locked;
        // KConfig joins the parts of a group's name with this byte, which no
        // name of the file holds.
        constexpr char part_separator = '\x1d';
        std::string name;
        bool locks = false;
        size_t start = 1;
        size_t end = 0;
        do {
            end = line.find(']', start);
            if (end == line.size) {
                return;
            }
            if (end + 1 == line.size && start + 2 == end && line.data[start] == '$' &&
                line.data[start + 1] == 'i') {
                locks = true;
            } else {
                if (!name.empty()) {
                    name += part_separator;
                }
                name += unescaped(line.part(start, end - start));
            }
            start = end + 2;
        } while (start <= line.size && line.data[end + 1] == '[');
        if (locks && name.empty()) {
            file_locked = true;
        }
        group_locked = file_locked || locks;
        in_sounds = name == "Sounds";
    }

    // "Key=value", with options after the key: "[$i]" locks the entry,
    // "[$d]" deletes it, "[de]" translates it. KConfig reads the brackets
    // from the last, each option of a bracket in turn, and stops at a
    // deletion, which deletes the key named before its bracket.
    void read_entry(Bytes line, bool group_locked, bool system_default)
    {
        const size_t equals_at = line.find('=');
        Bytes key = trimmed(line.part(0, equals_at));
        if (key.size == 0) {
            return;
        }
        Setting setting;
        setting.locks = group_locked;
        bool translated = false;
        std::string translation;
        for (size_t open = key.find_last('[', key.size); open != key.size;
             open = key.find_last('[', key.size)) {
            const size_t close = key.find(']', open);
            if (close == key.size) {
                return;
            }
            if (close > open + 1 && key.data[open + 1] == '$') {
                for (size_t i = open + 2; i < close; ++i) {
                    if (key.data[i] == 'i') {
                        setting.locks = true;
                    } else if (key.data[i] == 'd') {
                        setting.deleted = true;
                        set(key_name(key.part(0, open)), setting, "");
                        return;
                    }
                }
            } else if (translated) {
                return;
            } else {
                translated = true;
                translation = key.part(open + 1, close - open - 1).text();
            }
            key.size = open;
        }
        if (equals_at == line.size) {
            return;
        }
        if (translated) {
            if (!language_.reads(translation)) {
                return;
            }
            setting.translated = true;
            setting.for_country = translation.find('_') != std::string::npos;
        }
        setting.system_default = system_default;
        set(key_name(key), setting,
            unescaped(trimmed(line.part(equals_at + 1, line.size - equals_at - 1))));
    }

    // Frameworks 5 undoes a key name's escapes twice, so that "Enable\\q"
    // is "Enable", its unknown escape dropped the second time.
    std::string key_name(Bytes key) const
    {
        std::string name = unescaped(key);
        return frameworks_ == Frameworks::five ? unescaped({name.data(), name.size()}) : name;
    }

    // Sets the entry as KConfig's map of entries does. A locked entry stays
    // as it is, and a locked group takes no new ones; a translation to a
    // country is not replaced by one to its language only; and a plain
    // entry set again drops the translation.
    void set(const std::string &name, const Setting &setting, const std::string &value)
    {
        for (size_t k = 0; k < std::size(keys); ++k) {
            if (name != keys[k]) {
                continue;
            }
            KeyEntries &entries = entries_[k];
            std::optional<Entry> &found = entries.of(setting.translated, setting.system_default);
            if ((setting.translated && !setting.for_country && found && found->for_country) ||
                (found ? found->locked : group_locked_)) {
                return;
            }
            Entry changed = found.value_or(Entry());
            if (setting.deleted) {
                changed.deleted = true;
            } else {
                changed.value = value;
                changed.deleted = false;
            }
            changed.locked = changed.locked || setting.locks;
            changed.for_country = setting.translated && setting.for_country;
            const bool is_new = !found;
            const bool changes = is_new || !(changed == *found);
            if (changes) {
                found = changed;
                if (setting.system_default) {
                    entries.of(setting.translated, false) = changed;
                }
            }
            if (!is_new && !setting.translated) {
                entries.of(true, false).reset();
                if (setting.system_default) {
                    entries.of(true, true).reset();
                }
            }
        }
    }

    // The key's value as the value read, translated where there is a
    // translation; none where it is deleted.
    const std::string *value_of(size_t key) const
    {
        const std::optional<Entry> &translated = entries_[key].of(true, false);
        const std::optional<Entry> &entry =
            translated ? translated : entries_[key].of(false, false);
        return entry && !entry->deleted ? &entry->value : nullptr;
    }

    Frameworks frameworks_;
    Language language_;
    KeyEntries entries_[std::size(keys)];
    bool group_locked_ = false; // by an earlier file
};

// The file without its CR bytes, which KDE drops wherever they are.
std::string without_carriage_returns(const gchar *text, gsize size)
{
    std::string file;
    file.reserve(size);
    for (gsize i = 0; i < size; ++i) {
        if (text[i] != '\r') {
            file += text[i];
        }
    }
    return file;
}

// A copy of the file KConfig reads, and whether it reads it as the user's.
struct Copy {
    std::string path;
    bool users;
};

// The folder Qt writes the user's configuration to: XDG_CONFIG_HOME, but
// where it is empty, or relative under Qt 6, the home's .config.
std::string users_folder(Frameworks frameworks)
{
    const char *home = g_getenv("XDG_CONFIG_HOME");
    if (home == nullptr || home[0] == '\0' || (frameworks == Frameworks::six && home[0] != '/')) {
        return std::string(g_get_home_dir()) + "/.config";
    }
    return home;
}

// The path as KConfig holds the user's own file: with links, "." and ".."
// resolved, as far as it exists.
std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (realpath(folder.empty() ? "/" : folder.c_str(), resolved) != nullptr) {
        return std::string(resolved) + path.substr(slash == std::string::npos ? 0 : slash);
    }
    return path;
}

// The copies, from the most important to the least, as Qt lists the
// configuration folders: the user's, then those of XDG_CONFIG_DIRS
// (/etc/xdg where it is empty). Qt 5 takes each folder as it is written;
// Qt 6 passes over empty and relative ones, tidies the others ("//", "."
// and a trailing "/") and lists each once. A copy is the user's where its
// path is, as written, the user's own file's.
std::vector<Copy> copies(Frameworks frameworks)
{
    std::vector<std::string> folders{users_folder(frameworks)};
    const char *system = g_getenv("XDG_CONFIG_DIRS");
    const GlibStrings listed(
        g_strsplit(system != nullptr && system[0] != '\0' ? system : "/etc/xdg", ":", 0));
    for (gchar **folder = listed.get(); *folder != nullptr; ++folder) {
        if (frameworks == Frameworks::five) {
            folders.emplace_back(*folder);
            continue;
        }
        if (!g_path_is_absolute(*folder)) {
            continue;
        }
        const GlibText tidy(g_canonicalize_filename(*folder, "/"));
        if (std::find(folders.begin() + 1, folders.end(), tidy.get()) == folders.end()) {
            folders.emplace_back(tidy.get());
        }
    }
    const std::string users_file = canonical(folders[0] + "/kdeglobals");
    std::vector<Copy> found;
    for (const std::string &folder : folders) {
        std::string path = folder + "/kdeglobals";
        const bool users = path == users_file;
        found.push_back({std::move(path), users});
    }
    return found;
}

} // namespace

Choice from_kdeglobals()
{
    // Read from the least important copy to the most.
    const Frameworks frameworks = sessions_frameworks();
    const std::vector<Copy> found = copies(frameworks);
    SoundsGroup sounds(frameworks);
    bool read_on = true;
    for (size_t i = found.size(); read_on && i-- > 0;) {
        gchar *text = nullptr;
        gsize size = 0;
        if (g_file_get_contents(found[i].path.c_str(), &text, &size, nullptr)) {
            const GlibText contents(text);
            read_on = sounds.read(without_carriage_returns(contents.get(), size), found[i].users);
        }
    }
    return sounds.choice();
}

} // namespace beepcheck::platform
