// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// The language of the user's programs' messages, which a request for a sound
// carries as the desktop's programs' requests do, and by which libcanberra
// picks a theme's translated sounds: as the C library takes it from the
// environment, LC_ALL, else LC_MESSAGES, else LANG, else "C". A value that
// no locale's name could be is "C" too, since libcanberra makes paths of it.
// The program's own locale is left as it is.
const char *user_language();

} // namespace beepcheck::platform
