// SPDX-License-Identifier: MIT
//
// The backend GTK 3 opens, as GDK chooses it, and what GTK reads there as
// the desktop's choice. GDK tries the backends GDK_BACKEND lists, separated
// by commas, in turn, "*" standing for its own order (Wayland, then X11),
// which is also the order where GDK_BACKEND is not set, and takes the first
// that opens. Wayland opens where a compositor answers with a shell GTK can
// use, X11 where DISPLAY names a display that takes a connection. On X11
// GTK reads the display's XSETTINGS, on Wayland GNOME's GSettings.

#include "settings_readers.h"
#include "wayland_library.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace beepcheck::platform {
namespace {

// Whether a socket at the compositor's name takes a connection, found as
// libwayland finds it: WAYLAND_DISPLAY, "wayland-0" where it names none, in
// XDG_RUNTIME_DIR unless the name is a path of its own. Where none does,
// libwayland would fail to connect too, and is not loaded to say so.
bool compositor_socket_listens(const char *runtime)
{
    const char *name = g_getenv("WAYLAND_DISPLAY");
    if (name == nullptr) {
        name = "wayland-0";
    }
    if (name[0] != '/' && runtime[0] != '/') {
        return false;
    }
    const GlibText path(name[0] == '/' ? g_strdup(name) : g_build_filename(runtime, name, nullptr));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path.get());
    if (length >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.get(), length);
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        socket_fd >= 0 &&
        connect(socket_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socket_fd >= 0) {
        close(socket_fd);
    }
    return connected;
}

// As GDK opens the Wayland backend: not where XDG_RUNTIME_DIR is not set;
// else it connects to the compositor as libwayland finds it
// (WAYLAND_SOCKET, WAYLAND_DISPLAY, wayland-0), and takes it once the
// compositor has listed its globals, a shell GTK can use among them. A
// socket that takes the connection and closes it, or speaks another
// protocol, is no compositor.
bool wayland_opens()
{
    const char *runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr ||
        (g_getenv("WAYLAND_SOCKET") == nullptr && !compositor_socket_listens(runtime))) {
        return false;
    }
    const Wayland *wayland = load_wayland();
    wl_display *display = wayland != nullptr ? wayland->display_connect(nullptr) : nullptr;
    if (display == nullptr) {
        return false;
    }
    // wl_display_get_registry, whose inline body calls into the library.
    auto *display_proxy = reinterpret_cast<wl_proxy *>(display);
    wl_proxy *registry = wayland->proxy_marshal_flags(
        display_proxy, WL_DISPLAY_GET_REGISTRY, wayland->registry_interface,
        wayland->proxy_get_version(display_proxy), 0, nullptr);
    bool has_shell = false;
    static const wl_registry_listener listener{
        [](void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
            if (std::strcmp(interface, "xdg_wm_base") == 0 ||
                std::strcmp(interface, "zxdg_shell_v6") == 0) {
                *static_cast<bool *>(data) = true;
            }
        },
        [](void *, wl_registry *, std::uint32_t) {
        }};
    const bool answered =
        registry != nullptr &&
        wayland->proxy_add_listener(
            registry, reinterpret_cast<void (**)()>(const_cast<wl_registry_listener *>(&listener)),
            &has_shell) == 0 &&
        wayland->display_roundtrip(display) >= 0;
    if (registry != nullptr) {
        wayland->proxy_destroy(registry);
    }
    wayland->display_disconnect(display);
    return answered && has_shell;
}

} // namespace

GtkLiveChoice gtks_live_choice()
{
    const char *backends = g_getenv("GDK_BACKEND");
    const GlibStrings listed(g_strsplit(backends != nullptr ? backends : "*", ",", 0));
    GtkLiveChoice live;
    for (gchar **backend = listed.get(); live.backend == GtkBackend::none && *backend != nullptr;
         ++backend) {
        const bool any = std::strcmp(*backend, "*") == 0;
        if ((any || std::strcmp(*backend, "wayland") == 0) && wayland_opens()) {
            live = {GtkBackend::wayland, from_gnome_gsettings_as_gtk_reads_them()};
        } else if (any || std::strcmp(*backend, "x11") == 0) {
            if (std::optional<Choice> xsettings = from_xsettings()) {
                live = {GtkBackend::x11, std::move(*xsettings)};
            }
        }
    }
    return live;
}

Choice from_gtks_live_choice()
{
    return gtks_live_choice().choice;
}

} // namespace beepcheck::platform
