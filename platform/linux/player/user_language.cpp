// SPDX-License-Identifier: MIT

#include "user_language.h"

#include "messages_locale.h"

#include <locale.h>

#include <cctype>
#include <climits>
#include <cstddef>

namespace beepcheck::platform {
namespace {

// Such as "de_DE.UTF-8" or "sr_RS@latin". A locale is a folder of the
// system's locales, so its name is no longer than a file's may be; one
// longer would make libcanberra look for a theme's translations in a
// folder whose name is too long, and give up the theme.
bool is_locale_name(const char *name)
{
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    size_t length = 0;
    for (; *name != '\0'; ++name, ++length) {
        const auto c = static_cast<unsigned char>(*name);
        if (length == NAME_MAX ||
            (!std::isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-')) {
            return false;
        }
    }
    return true;
}

// Whether the system has the locales the environment names, all of them,
// as setlocale(LC_ALL, "") needs: the test a GTK program's start makes.
bool system_can_set_them()
{
    const locale_t locales = newlocale(LC_ALL_MASK, "", nullptr);
    if (locales == nullptr) {
        return false;
    }
    freelocale(locales);
    return true;
}

} // namespace

const char *user_language()
{
    // Found once: the player asks for it with each request, on one thread.
    static const char *language = nullptr;
    if (language == nullptr) {
        const char *locale = messages_locale();
        language = is_locale_name(locale) && system_can_set_them() ? locale : "C";
    }
    return language;
}

} // namespace beepcheck::platform
