// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// The locale of the user's programs' messages, as the C library takes it
// from the environment: LC_ALL, else LC_MESSAGES, else LANG, the first that
// is set and not empty; "C" where none is. Each that uses it reads the
// name as its own library does.
const char *messages_locale();

} // namespace beepcheck::platform
