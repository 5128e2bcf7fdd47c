// SPDX-License-Identifier: MIT

#include "messages_locale.h"

#include <cstdlib>
#include <initializer_list>

namespace beepcheck::platform {

// Looks at the environment on each call and returns getenv's own pointer or a literal, so the
// caller must not free it.
const char *messages_locale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

} // namespace beepcheck::platform
