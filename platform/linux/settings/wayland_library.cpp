// SPDX-License-Identifier: MIT

#include "wayland_library.h"

#include "loaded_library.h"

namespace beepcheck::platform {

const Wayland *load_wayland()
{
    static Wayland wayland;
    void *library = load_library("libwayland-client.so.0");
    if (library == nullptr) {
        return nullptr;
    }
    bool found = true;
#define BEEPCHECK_WAYLAND_FIND(name) found = found && find(library, "wl_" #name, wayland.name);
    BEEPCHECK_WAYLAND_ENTRY_POINTS(BEEPCHECK_WAYLAND_FIND)
#undef BEEPCHECK_WAYLAND_FIND
    wayland.registry_interface =
        static_cast<const wl_interface *>(dlsym(library, "wl_registry_interface"));
    return found && wayland.registry_interface != nullptr ? &wayland : nullptr;
}

} // namespace beepcheck::platform
