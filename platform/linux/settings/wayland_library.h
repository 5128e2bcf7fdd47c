// SPDX-License-Identifier: MIT
//
// The part of libwayland-client that tells whether a Wayland compositor
// answers, as GDK asks it before it takes the Wayland backend. It is
// loaded only where the settings need to know, with libwayland's own types.
#pragma once

#include "loaded_library.h"

#include <wayland-client.h>

namespace beepcheck::platform {

// clang-format off
#define BEEPCHECK_WAYLAND_ENTRY_POINTS(entry)                                                      \
    entry(display_connect, wl_display_connect)                                                     \
    entry(display_disconnect, wl_display_disconnect)                                               \
    entry(display_roundtrip, wl_display_roundtrip)                                                 \
    entry(proxy_marshal_flags, wl_proxy_marshal_flags)                                             \
    entry(proxy_add_listener, wl_proxy_add_listener)                                               \
    entry(proxy_get_version, wl_proxy_get_version)                                                 \
    entry(proxy_destroy, wl_proxy_destroy)
// clang-format on

struct Wayland {
    BEEPCHECK_WAYLAND_ENTRY_POINTS(BEEPCHECK_ENTRY_POINT)
    const wl_interface *registry_interface;
};

// Null where libwayland-client cannot be loaded.
const Wayland *load_wayland();

} // namespace beepcheck::platform
