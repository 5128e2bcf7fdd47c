// SPDX-License-Identifier: MIT

#include "sound_settings.h"

namespace beepcheck::platform {

// Judges the text alone, without looking for the folder on disk; the name must not be null.
bool is_theme_name(const char *name)
{
    const size_t length = std::strlen(name);
    return length > 0 && length <= NAME_MAX && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr;
}

} // namespace beepcheck::platform
