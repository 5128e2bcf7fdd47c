// SPDX-License-Identifier: MIT

#include "user_language.h"

#include "messages_locale.h"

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

} // namespace

const char *user_language()
{
    const char *locale = messages_locale();
    return is_locale_name(locale) ? locale : "C";
}

} // namespace beepcheck::platform
