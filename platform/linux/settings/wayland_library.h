// SPDX-License-Identifier: MIT
//
// The part of libwayland-client that tells whether a Wayland compositor
// answers, as GDK asks it before it takes the Wayland backend. It is
// loaded only where the settings need to know, with libwayland's own types.
#pragma once

#include <wayland-client.h>

namespace beepcheck::platform {

// Each entry point, named without its "wl_"; the table and its loader
// follow from this one list.
#define BEEPCHECK_WAYLAND_ENTRY_POINTS(entry)                                                      \
    entry(display_connect) entry(display_disconnect) entry(display_roundtrip)                      \
        entry(proxy_marshal_flags) entry(proxy_add_listener) entry(proxy_get_version)              \
            entry(proxy_destroy)

struct Wayland {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member's name
#define BEEPCHECK_WAYLAND_MEMBER(name) decltype(&wl_##name) name;
    BEEPCHECK_WAYLAND_ENTRY_POINTS(BEEPCHECK_WAYLAND_MEMBER)
#undef BEEPCHECK_WAYLAND_MEMBER
    const wl_interface *registry_interface;
};

// Null where libwayland-client cannot be loaded.
const Wayland *load_wayland();

} // namespace beepcheck::platform
