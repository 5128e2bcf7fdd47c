// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// The language of the user's programs' messages, which a request for a sound
// carries as the desktop's programs' requests do, and by which libcanberra
// picks a theme's translated sounds: the messages' locale
// (messages_locale.h), or "C" where it could be no locale's name, since
// libcanberra makes paths of it, or where the system cannot set the
// environment's locales, as a GTK program's setlocale() then cannot and
// goes on in C. The program's own locale is left as it is.
const char *user_language();

} // namespace beepcheck::platform
