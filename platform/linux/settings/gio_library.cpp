// SPDX-License-Identifier: MIT

#include "gio_library.h"

#include "loaded_library.h"

namespace beepcheck::platform {

const Gio *load_gio()
{
    // Once, for whichever place asks first: the places are read on threads
    // of their own, and on a Wayland session two of them read GSettings.
    static const Gio *const loaded = []() -> const Gio * {
        static Gio table;
        void *library = load_library("libgio-2.0.so.0");
        const bool found =
            library != nullptr BEEPCHECK_GIO_ENTRY_POINTS(BEEPCHECK_FIND_ENTRY_POINT);
        return found ? &table : nullptr;
    }();
    return loaded;
}

} // namespace beepcheck::platform
