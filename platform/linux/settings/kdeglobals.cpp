// SPDX-License-Identifier: MIT
//
// Plasma's kdeglobals, read as KDE's configuration library reads it, which
// is what Plasma plays by. The files are merged from the least important,
// the last system folder, to the user's own, each entry taking the place of
// the one before unless that one is locked: a kiosk's administrator locks a
// group with "[Group][$i]", an entry with "Key[$i]", or a whole file with a
// line "[$i]" of its own, after which no more important file is read. A
// line is read between line ends, NUL bytes and all, with its blanks cut at
// both ends; what cannot be understood on a line costs that line, never the
// file. Values are taken as they stand: what "[$e]" asks KDE to expand,
// variables and commands, a sound setting has no need of.

#include "settings_readers.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace beepcheck::platform {
namespace {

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
    bool equals(const char *text) const
    {
        return size == std::strlen(text) && std::memcmp(data, text, size) == 0;
    }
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

int hex_digit(char c)
{
    return g_ascii_xdigit_value(c);
}

// A name or value with its escapes read: \s, \t, \n, \r, \\ and \xHH. KDE
// keeps the backslash of \; and \, (lists use them), drops the character of
// an escape it does not know, and gives an "x" for \x without two hex
// digits, which it skips.
GString *unescaped(Bytes text)
{
    GString *out = g_string_sized_new(text.size);
    for (size_t i = 0; i < text.size; ++i) {
        if (text.data[i] != '\\') {
            g_string_append_c(out, text.data[i]);
            continue;
        }
        if (++i == text.size) {
            break;
        }
        switch (text.data[i]) {
        case 's':
            g_string_append_c(out, ' ');
            break;
        case 't':
            g_string_append_c(out, '\t');
            break;
        case 'n':
            g_string_append_c(out, '\n');
            break;
        case 'r':
            g_string_append_c(out, '\r');
            break;
        case '\\':
            g_string_append_c(out, '\\');
            break;
        case ';':
        case ',':
            g_string_append_c(out, '\\');
            g_string_append_c(out, text.data[i]);
            break;
        case 'x': {
            const int high = i + 2 < text.size ? hex_digit(text.data[i + 1]) : -1;
            const int low = i + 2 < text.size ? hex_digit(text.data[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                g_string_append_c(out, static_cast<char>(high << 4 | low));
            } else {
                g_string_append_c(out, 'x');
            }
            i = i + 2 < text.size ? i + 2 : text.size;
            break;
        }
        default:
            g_string_append_c(out, '\\');
            break;
        }
    }
    return out;
}

bool equals(const GString *text, const char *wanted)
{
    return Bytes{text->str, text->len}.equals(wanted);
}

// The user's language as KDE matches it to a translated entry, "Key[de]":
// its locale (de_DE), and its language (de), from LC_ALL, LC_MESSAGES or
// LANG without a codeset or modifier; C where none is set.
struct Language {
    GString *locale;
    GString *language;

    Language()
    {
        const char *value = nullptr;
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            value = g_getenv(variable);
            if (value != nullptr && value[0] != '\0') {
                break;
            }
        }
        if (value == nullptr || value[0] == '\0' || std::strcmp(value, "POSIX") == 0) {
            value = "C";
        }
        locale = g_string_new_len(value, static_cast<gssize>(std::strcspn(value, ".@")));
        language = g_string_new_len(locale->str, static_cast<gssize>(std::strcspn(value, "_.@")));
    }
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;
    ~Language()
    {
        g_string_free(locale, TRUE);
        g_string_free(language, TRUE);
    }

    // Whether an entry translated to `translation` is read, and whether it
    // names a country. An entry for C stands for en_US too.
    bool reads(Bytes translation) const
    {
        const auto is = [&](const GString *name) {
            return translation.size == name->len &&
                   std::memcmp(translation.data, name->str, name->len) == 0;
        };
        return is(locale) || is(language) ||
               (translation.size > 0 && translation.data[0] == 'C' && equals(locale, "en_US"));
    }
};

// One key's entry, as the files read so far leave it.
struct Entry {
    GString *value = nullptr; // null where not set, or deleted
    bool locked = false;
    bool for_country = false; // a translation to a locale, not a language

    Entry() = default;
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry() { set(nullptr); }

    void set(GString *new_value)
    {
        if (value != nullptr) {
            g_string_free(value, TRUE);
        }
        value = new_value;
    }
};

// Where a line leaves the reader.
enum class Group { sought, other };

class SoundsGroup {
public:
    static constexpr const char *keys[] = {"Theme", "Enable"};

    // Reads one file over those read before it; false where the file locks
    // the whole configuration, and no more files are read.
    bool read(Bytes file)
    {
        // Set by a line "[$i]" of its own, for every group after it.
        bool file_locked = false;
        bool group_locked = false;
        bool locked_here = false; // the group sought, by this file
        Group group = Group::other;
        for (size_t start = 0; start < file.size;) {
            const size_t end = file.find('\n', start);
            const Bytes line = trimmed(file.part(start, end - start));
            start = end + 1;
            if (line.size == 0 || line.data[0] == '#') {
                continue;
            }
            if (line.data[0] == '[') {
                read_header(line, file_locked, group_locked, group);
                locked_here = locked_here || (group == Group::sought && group_locked);
            } else if (group == Group::sought && !locked_) {
                read_entry(line, group_locked);
            }
        }
        // A group is locked for the files after this one only.
        locked_ = locked_ || locked_here;
        return !file_locked;
    }

    Choice choice() const
    {
        Choice choice;
        if (const GString *theme = value_of(0)) {
            // As the player takes it, to the first NUL byte.
            choice.theme.reset(g_strdup(theme->str));
        }
        if (const GString *on = value_of(1)) {
            // KDE reads any value that does not say no as yes.
            bool no = false;
            for (const char *negative : {"false", "no", "off", "0"}) {
                no = no || (on->len == std::strlen(negative) &&
                            g_ascii_strncasecmp(on->str, negative, on->len) == 0);
            }
            choice.event_sounds = !no;
        }
        return choice;
    }

private:
    // "[Name]", "[Parent][Child]" for a group in another, "[Name][$i]" for a
    // locked one; anything after a "]" that does not open another part is
    // passed over. A header that does not close changes nothing.
    void read_header(Bytes line, bool &file_locked, bool &group_locked, Group &group) const
    {
        GString *name = g_string_new(nullptr);
        bool named = false;
        bool locks = false;
        size_t start = 1;
        size_t end = 0;
        do {
            end = line.find(']', start);
            if (end == line.size) {
                g_string_free(name, TRUE);
                return;
            }
            if (end + 1 == line.size && start + 2 == end && line.data[start] == '$' &&
                line.data[start + 1] == 'i') {
                locks = true;
            } else {
                if (named) {
                    g_string_append_c(name, '\x1d');
                }
                GString *part = unescaped(line.part(start, end - start));
                g_string_append_len(name, part->str, static_cast<gssize>(part->len));
                g_string_free(part, TRUE);
                named = true;
            }
            start = end + 2;
        } while (start <= line.size && line.data[end + 1] == '[');
        if (locks && !named) {
            file_locked = true;
        }
        group_locked = file_locked || (locks && named);
        group = equals(name, "Sounds") ? Group::sought : Group::other;
        g_string_free(name, TRUE);
    }

    // "Key=value", "Key[$i]=value" for a locked entry, "Key[de]=value" for
    // a translation, "Key[$d]" for one deleted.
    void read_entry(Bytes line, bool group_locked)
    {
        const size_t equals_at = line.find('=');
        Bytes key = trimmed(line.part(0, equals_at));
        const Bytes value = equals_at < line.size
                                ? trimmed(line.part(equals_at + 1, line.size - equals_at - 1))
                                : Bytes{};
        if (key.size == 0) {
            return;
        }
        bool locks = group_locked;
        bool deleted = false;
        Bytes translation{};
        bool translated = false;
        for (;;) {
            size_t open = key.size;
            for (size_t i = key.size; i-- > 0;) {
                if (key.data[i] == '[') {
                    open = i;
                    break;
                }
            }
            if (open == key.size) {
                break;
            }
            const size_t close = key.find(']', open);
            if (close == key.size) {
                return;
            }
            if (close > open + 1 && key.data[open + 1] == '$') {
                for (size_t i = open + 2; i < close; ++i) {
                    locks = locks || key.data[i] == 'i';
                    deleted = deleted || key.data[i] == 'd';
                }
            } else if (translated) {
                return;
            } else {
                translation = key.part(open + 1, close - open - 1);
                translated = true;
            }
            key.size = open;
        }
        if (equals_at == line.size && !deleted) {
            return;
        }
        if (translated && !language_.reads(translation)) {
            return;
        }
        GString *name = unescaped(key);
        for (size_t k = 0; k < std::size(keys); ++k) {
            if (equals(name, keys[k])) {
                Entry &entry = translated ? translations_[k] : entries_[k];
                const bool for_country = translation.find('_') < translation.size;
                // A translation to a country is not replaced by one to its
                // language only.
                if (!entry.locked && !(translated && entry.for_country && !for_country)) {
                    entry.set(deleted ? nullptr : unescaped(value));
                    entry.locked = locks;
                    entry.for_country = for_country;
                }
            }
        }
        g_string_free(name, TRUE);
    }

    // The key's value: its translation, where there is one, else its own.
    const GString *value_of(size_t key) const
    {
        return translations_[key].value != nullptr ? translations_[key].value : entries_[key].value;
    }

    Language language_;
    Entry entries_[std::size(keys)];
    Entry translations_[std::size(keys)];
    bool locked_ = false; // by an earlier file
};

} // namespace

Choice from_kdeglobals()
{
    // The copies from the most important, the user's, to the least; they are
    // read the other way round.
    const std::vector<GlibText> copies = configured_copies("kdeglobals");
    SoundsGroup sounds;
    bool read_on = true;
    for (size_t i = copies.size(); read_on && i-- > 0;) {
        gchar *text = nullptr;
        gsize size = 0;
        if (g_file_get_contents(copies[i].get(), &text, &size, nullptr)) {
            read_on = sounds.read({text, size});
            g_free(text);
        }
    }
    return sounds.choice();
}

} // namespace beepcheck::platform
