// SPDX-License-Identifier: MIT

#include "wayland_library.h"

namespace beepcheck::platform {

const Wayland *load_wayland()
{
    static Wayland table;
    void *library = load_library("libwayland-client.so.0");
    const bool found =
        library != nullptr BEEPCHECK_WAYLAND_ENTRY_POINTS(BEEPCHECK_FIND_ENTRY_POINT);
    // The registry's interface is data, not a function.
    table.registry_interface =
        found ? static_cast<const wl_interface *>(dlsym(library, "wl_registry_interface"))
              : nullptr;
    return table.registry_interface != nullptr ? &table : nullptr;
}

} // namespace beepcheck::platform
