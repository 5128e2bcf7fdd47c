// SPDX-License-Identifier: MIT
//
// The desktop's settings are read through GLib, in a module of its own,
// loaded only in the settings process: the program itself links the C
// library alone, and starts in the time that takes.
#pragma once

namespace beepcheck::platform {

// settings.so's entry, the only name it shows, called in the settings
// process, which it may end: reads the desktop's sound settings and writes
// them to `answer` (settings_answer.h).
extern "C" [[gnu::visibility("default")]] void beepcheck_answer_with_settings(int answer);

// The entry `name` of the module installed beside the program; null where
// the module cannot be loaded.
void *module_entry(const char *module, const char *name);

} // namespace beepcheck::platform
