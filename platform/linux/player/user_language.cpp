// SPDX-License-Identifier: MIT

#include "user_language.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace beepcheck::platform {
namespace {

// Such as "de_DE.UTF-8" or "sr_RS@latin".
bool is_locale_name(const char *name)
{
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (; *name != '\0'; ++name) {
        const auto c = static_cast<unsigned char>(*name);
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

const char *user_language()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return is_locale_name(value) ? value : "C";
        }
    }
    return "C";
}

} // namespace beepcheck::platform
